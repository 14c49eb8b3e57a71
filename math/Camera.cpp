// The camera's view and projection matrices. The eye, focus point and up vector are set by the game
// loop's set-up before UpdateView runs; nothing here reads the window or handles a resize.
#include "Camera.h"

namespace {

constexpr float fieldOfViewY = 0.7853982f; // pi / 4
constexpr float nearPlane = 0.01f;
constexpr float farPlane = 100.0f;

} // namespace

// Only the distance: the vectors and matrices are written by the set-up before anything reads them.
Camera::Camera() : distance(5.0f) {}

void Camera::UpdateView() {
    view = MakeLookAt(eye, at, up);
}

void Camera::UpdateProjection(unsigned width, unsigned height) {
    // A zero height gives an infinite aspect and a zero [0][0], which is harmless.
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    projection = MakePerspectiveFov(fieldOfViewY, aspect, nearPlane, farPlane);
}
