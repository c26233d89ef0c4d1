#pragma once
// One shot's search and measurement replayed on a camera object from frames held in memory:
// the four frames before the trigger, the trigger frame and the burst's reads. The burst is
// copied in untimed; the search, the measurement, the speed choice, the club path and the side
// spin are timed, without file writes and without the wait for the partner camera.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "analysis/shot_analysis.h"
#include "synthetic_shot.h"

struct RecordedShot {
    std::vector<synthetic::Frame> before;  // oldest first
    std::vector<synthetic::Frame> burst;   // burst[0] is the trigger frame
    CRectT rest;
    CRectT checkArea;
    int club = CLUB_DRIVER;
};

inline void ReplayShot(benchmark::State& state, CMainCamera& camera, const RecordedShot& shot) {
    const std::size_t bytes = shot.burst[0].pixels.size();
    camera.m_clubType = shot.club;
    NoShotOutput out;
    int balls = 0;
    float speed = SHOT_NO_VALUE;
    float HAngle = SHOT_NO_VALUE;
    for (auto _ : state) {
        state.PauseTiming();
        for (int k = 0; k < CMainCamera::kHistoryFrames; ++k)
            std::memcpy(camera.m_prevFrames[k].get(), shot.before[k].pixels.data(), bytes);
        std::memcpy(camera.m_frame.get(), shot.burst[0].pixels.data(), bytes);
        camera.m_trackedAreas.foundBall = shot.rest;
        camera.m_trackedAreas.ballCheck = shot.checkArea;
        synthetic::RecordedBurst source(
            std::vector<synthetic::Frame>(shot.burst.begin() + 1, shot.burst.end()));
        ShotAnalysis analysis(camera, source, out);
        analysis.Start();
        analysis.ReadBurst();
        state.ResumeTiming();

        analysis.PrepareSearch();
        if (!analysis.Search() && !analysis.CheckAfterSearch() && !analysis.ChooseSpeed()) {
            analysis.FindClubPath();
            analysis.ComputeSideSpin();
        }
        balls = analysis.BallCount();
        speed = analysis.Shot().speed;
        HAngle = analysis.Shot().HAngle;
        benchmark::DoNotOptimize(speed);
    }
    state.counters["balls"] = balls;
    state.counters["speed"] = speed;
    state.counters["HAngle"] = HAngle;
}
