/*
 * Reads the relauncher line. The reset marker anywhere wins and nothing else is parsed; otherwise
 * fields are scanned between runs of "|", and only the second is kept.
 */
#include "command_line.h"

#include <algorithm>

KestrupCommand ParseCommandLine(std::string_view line) {
    KestrupCommand command;
    if (line.find(kResetMarker) != std::string_view::npos) {
        command.resetForCameraError = true;
        return command;
    }
    int field = 0;
    std::size_t at = 0;
    while (at < line.size()) {
        at = line.find_first_not_of('|', at);
        if (at == std::string_view::npos) break;
        // "a||b|c" gives "a" and then "b", so the update folder is "b".
        std::size_t end = std::min(line.find('|', at), line.size());
        if (++field == 2) {
            command.updateFolder = std::string(line.substr(at, end - at));
            break;
        }
        at = end;
    }
    return command;
}
