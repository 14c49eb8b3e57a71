// The cube shaders: every vertex moved by the cube's world matrix, then the camera's view and
// projection; the corner colour is interpolated across each face and written out unchanged.
// Plain Shader Model 4 only, so that every HLSL compiler the program is built with accepts it.

// Filled for every cube; each matrix arrives column by column (the default packing), so the shader
// sees the row-vector matrices exactly as the program computes them.
cbuffer CubeConstants : register(b0)
{
    matrix World;
    matrix View;
    matrix Projection;
};

struct VertexOutput
{
    float4 position : SV_POSITION;
    float4 color : COLOR0;
};

VertexOutput VS(float3 position : POSITION, float4 color : COLOR)
{
    VertexOutput output;
    float4 placed = float4(position, 1.0f);
    placed = mul(placed, World);
    placed = mul(placed, View);
    output.position = mul(placed, Projection);
    output.color = color;
    return output;
}

float4 PS(VertexOutput input) : SV_Target
{
    return input.color;
}
