// The program's cube shaders, fed the way the upper rungs of rova-bench's ladder feed them: the same
// arithmetic in the same order as Tutorial05.fx (so the pixels are the same), only where the world
// matrix comes from differs. PUSH: the world matrix in push constants; INSTANCED: one world matrix per
// instance in a storage buffer. View and projection are bound once per frame.

cbuffer CameraConstants : register(b0) {
    matrix View;
    matrix Projection;
};

#if defined(PUSH)
struct CubeWorld {
    matrix World;
};
[[vk::push_constant]] ConstantBuffer<CubeWorld> cube;
#define WORLD(instance) cube.World
#else
StructuredBuffer<matrix> worlds : register(t1);
#define WORLD(instance) worlds[instance]
#endif

struct VertexOutput {
    float4 position : SV_POSITION;
    float4 color : COLOR0;
};

VertexOutput VS(float3 position : POSITION, float4 color : COLOR, uint instance : SV_InstanceID) {
    VertexOutput output;
    float4 placed = float4(position, 1.0f);
    placed = mul(placed, WORLD(instance));
    placed = mul(placed, View);
    output.position = mul(placed, Projection);
    output.color = color;
    return output;
}

float4 PS(VertexOutput input) : SV_Target {
    return input.color;
}
