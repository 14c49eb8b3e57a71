// The fixed viewpoint: eye on -z at `distance`, looking at the origin, y up; set once at start-up.
#pragma once

#include "VectorMath.h"

struct Camera {
    Vector4 eye;
    Vector4 at;
    Vector4 up;
    Matrix4x4 view;
    Matrix4x4 projection;
    float distance;

    Camera();
    void UpdateView();
    void UpdateProjection(unsigned width, unsigned height);
};
