// Puts the five settings and the hardware-thread query back to their start state before each test.
#pragma once

#include "app/RenderSettings.h"
#include "loop/GameLoop.h"

#include <gtest/gtest.h>

class StartSettings : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSettings();
        gameLoop.BindCharActions();
    }
    void TearDown() override { ResetSettings(); }

    static void ResetSettings() {
        cubesPerSide = 64;
        immediateMode = 1;
        threadCount = 4;
        burnCpu = false;
        useMapUnmap = 0;
        static const HardwareThreadQuery production = hardwareThreadQuery; // kept at the first reset
        hardwareThreadQuery = production;
    }

    // Poses as a machine with `count` hardware threads.
    template <unsigned count> static void HardwareThreads() {
        hardwareThreadQuery = [] { return count; };
    }
};
