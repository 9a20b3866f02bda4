// --write-expectations: an expectations file from a run or from an earlier --json file, so
// that a team starts from what its GPU does today.
#pragma once

#include <ostream>
#include <string>

#include "tools/exit_status.h"
#include "tools/run_report.h"

namespace tevclient {

// Every failure of the final attempt as "fail", those that passed in another attempt as
// "flake", each with its message as the note.
bool write_expectations_from_run(const std::string& path, const RunReport& report,
                                 std::string& error);

// The failures of a results file as "fail" lines; tells `out` what it wrote.
ExitStatus write_expectations_from_json(const std::string& json_path, const std::string& path,
                                        std::ostream& out, std::ostream& err);

}  // namespace tevclient
