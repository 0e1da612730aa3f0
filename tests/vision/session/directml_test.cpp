// The GPU request: DirectML first, the processor when it cannot start, one log record a run.
// This is the only test of the program that asks for the GPU, so the log key is still unspent.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "log/log.hpp"
#include "support/temp_dir.hpp"
#include "support/test_models.hpp"
#include "vision/session/session.hpp"

namespace {

namespace fs = std::filesystem;
namespace session = vision::session;
using testing_support::test_models;

std::vector<std::string> lines_of(const fs::path& file) {
    std::istringstream in(testing_support::read_file(file));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Runs the face detector at 224 on a red stride-32 cell and returns that anchor's score.
float red_cell_score(session::Session& yunet) {
    std::vector<float> input(3 * 224 * 224, 0.0f);
    for (int y = 64; y < 96; ++y) {
        for (int x = 128; x < 160; ++x) input[2 * 224 * 224 + y * 224 + x] = 255.0f;
    }
    const std::array<std::int64_t, 4> shape = {1, 3, 224, 224};
    auto outputs = yunet.run(input, shape);
    if (!outputs) {
        ADD_FAILURE() << outputs.error().text();
        return -1;
    }
    const auto scores = outputs->floats(*outputs->find("cls_32"));
    if (!scores || scores->values.size() != 49) {
        ADD_FAILURE() << "cls_32 unreadable";
        return -1;
    }
    return scores->values[2 * 7 + 4];
}

TEST(DirectMl, GpuRequestRunsOnDirectMlOrFallsBackWithOneLogRecord) {
    ASSERT_NO_FATAL_FAILURE(testing_support::load_test_runtime());
    testing_support::TempDir logs_dir;
    logs::set_dir(logs_dir.path());
    ASSERT_EQ(logs::dir(), logs_dir.path());
    const fs::path error_log = logs_dir.path() / "error.log";

    const session::Spec yunet{
        test_models() / "face_yunet.onnx", {{"height", 224}, {"width", 224}}, session::Level::layout};
    const session::Spec nudenet{test_models() / "nudenet_640m.onnx",
                                {{"batch", 1}, {"height", 640}, {"width", 640}},
                                session::Level::layout};

    // GPU setting off: no attempt and nothing logged.
    auto off = session::build(yunet, false);
    ASSERT_TRUE(off) << off.error().text();
    EXPECT_TRUE(off->cpu);
    EXPECT_FALSE(fs::exists(error_log));

    // One bare attempt tells which way this machine goes (and what the log must then say).
    auto attempt = session::build_with(yunet, true);
    auto first = session::build(yunet, true);
    ASSERT_TRUE(first) << first.error().text();
    auto second = session::build(nudenet, true);
    ASSERT_TRUE(second) << second.error().text();

    if (attempt) {
        // DirectML started: both sessions are on the adapter and compute what the processor does.
        EXPECT_FALSE(first->cpu);
        EXPECT_FALSE(second->cpu);
        EXPECT_FALSE(fs::exists(error_log));
        EXPECT_FLOAT_EQ(red_cell_score(first->session), 1.0f);
        return;
    }
#ifdef _WIN32
    // The provider itself refused (not our loading of DirectML.dll beside the program).
    EXPECT_EQ(attempt.error().text().find("LoadLibraryW"), std::string::npos) << attempt.error().text();
#else
    EXPECT_EQ(attempt.error().kind(), core::ErrorKind::unsupported);
#endif
    EXPECT_TRUE(first->cpu);
    EXPECT_TRUE(second->cpu);
    EXPECT_FLOAT_EQ(red_cell_score(first->session), 1.0f);

    // Two fallbacks, one record: the scope's sentence and the codes of the failure.
    const auto lines = lines_of(error_log);
    ASSERT_EQ(lines.size(), 1u);
    const std::string expected = logs::text::error_line("session.build.directml", attempt.error().debug(),
                                                        logs::Json{{"model", "face_yunet.onnx"}});
    EXPECT_EQ(expected.rfind("GPU acceleration couldn't start, so the processor was used", 0), 0u)
        << expected;
    ASSERT_GE(lines[0].size(), 25u);
    EXPECT_EQ(lines[0].substr(25), expected);
}

}  // namespace
