// The device timer is the program's own (loop/DeviceTimer.h, for ROVA_TRACE); the harness and its users
// keep its names here.
#pragma once

#include "loop/DeviceTimer.h"

namespace rova::harness {

using ::DeviceAnswer;
using ::DeviceReading;
using ::DeviceTimer;
using ::QueryAnswers;
using ::ReadAnswers;

} // namespace rova::harness
