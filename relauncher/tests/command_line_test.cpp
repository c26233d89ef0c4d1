/*
 * Checks ParseCommandLine over a table of lines. "APP_RESET_FOR_CAMERA_ERROR" anywhere in the
 * line, even inside the program path, gives reset mode with no folder. Otherwise the first
 * non-empty "|" field after the path is the folder, taken exactly as written with spaces and
 * letter case kept. A line with no such field gives neither.
 */
#include "command_line.h"

#include <gtest/gtest.h>

TEST(KestrupCommandLine, ResetAnywhereOtherwiseTheSecondFieldNamesTheFolder) {
    struct Case {
        const char* line;
        bool reset;
        const char* folder;
    };
    const Case cases[] = {
        {"/opt/sorvane/Kestrup |APP_RESET_FOR_CAMERA_ERROR", true, ""},
        {"/opt/sorvane/Kestrup |APP_RESET_FOR_CAMERA_ERROR|update", true, ""},
        {"/opt/sorvane/Kestrup |update|APP_RESET_FOR_CAMERA_ERROR", true, ""},
        {"/opt/APP_RESET_FOR_CAMERA_ERROR/Kestrup", true, ""},
        {"/opt/sorvane/Kestrup |update", false, "update"},
        {"/opt/sorvane/Kestrup ||update", false, "update"},
        {"/opt/sorvane/Kestrup |update|more", false, "update"},
        {"/opt/sorvane/Kestrup |update||", false, "update"},
        {"|/opt/sorvane/Kestrup |update", false, "update"},  // a leading "|" is skipped
        {"/opt/sorvane/Kestrup | update 2", false, " update 2"},
        {"/opt/sorvane/Kestrup |APP_RESET", false, "APP_RESET"},
        {"/opt/sorvane/Kestrup |app_reset_for_camera_error", false, "app_reset_for_camera_error"},
        {"/opt/sorvane/Kestrup", false, ""},
        {"/opt/sorvane/Kestrup |", false, ""},
        {"/opt/sorvane/Kestrup |||", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        // All cases share one test, so each failing expectation reports the line that caused it.
        SCOPED_TRACE(c.line);
        KestrupCommand command = ParseCommandLine(c.line);
        EXPECT_EQ(command.resetForCameraError, c.reset);
        EXPECT_EQ(command.updateFolder, c.folder);
    }
}
