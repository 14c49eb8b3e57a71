// The camera: only the distance at construction, the fixed view, and the projection from a client size.
#include "Camera.h"

#include <gtest/gtest.h>

namespace {

Camera SetUpCamera(unsigned width, unsigned height) {
    Camera camera;
    camera.eye = MakeVector(0.0f, 0.0f, -camera.distance, 0.0f);
    camera.at = MakeVector(0.0f, 0.0f, 0.0f, 0.0f);
    camera.up = MakeVector(0.0f, 1.0f, 0.0f, 0.0f);
    camera.UpdateView();
    camera.UpdateProjection(width, height);
    return camera;
}

TEST(Camera, ConstructorSetsDistance) {
    EXPECT_EQ(Camera().distance, 5.0f);
}

TEST(Camera, ViewIsIdentityMovedFiveAlongZ) {
    const Camera camera = SetUpCamera(1024, 1024);
    const Vector4 expected[4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 5, 1}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(camera.view.r[i].x, expected[i].x);
        EXPECT_EQ(camera.view.r[i].y, expected[i].y);
        EXPECT_EQ(camera.view.r[i].z, expected[i].z);
        EXPECT_EQ(camera.view.r[i].w, expected[i].w);
    }
}

struct ProjectionCase {
    unsigned width;
    unsigned height;
    float aspect; // width / height in single precision
};

TEST(Camera, ProjectionFollowsClientAspect) {
    const ProjectionCase cases[] = {
        {800, 600, 1.3333334f},
        {1008, 985, 1008.0f / 985.0f},
        {600, 800, 0.75f},
        {4000000000u, 2000000000u, 2.0f}, // sizes above INT_MAX convert as unsigned numbers
    };
    const float k = 2.4142134f; // cos(pi/8) / sin(pi/8)
    for (const ProjectionCase& c : cases) {
        SCOPED_TRACE(c.width);
        const Camera camera = SetUpCamera(c.width, c.height);
        EXPECT_NEAR(camera.projection.r[0].x, k / c.aspect, 1e-6f);
        EXPECT_NEAR(camera.projection.r[1].y, k, 1e-6f);
        EXPECT_NEAR(camera.projection.r[2].z, 1.0001000f, 1e-7f);
        EXPECT_EQ(camera.projection.r[2].w, 1.0f);
        EXPECT_NEAR(camera.projection.r[3].z, -0.010001f, 1e-9f);
    }
    EXPECT_NEAR(SetUpCamera(800, 600).projection.r[0].x, 1.8106600f, 1e-6f);
}

TEST(Camera, ZeroHeightGivesZeroHorizontalScale) {
    const Camera camera = SetUpCamera(800, 0);
    EXPECT_EQ(camera.projection.r[0].x, 0.0f);
    EXPECT_NEAR(camera.projection.r[1].y, 2.4142134f, 1e-6f);
}

} // namespace
