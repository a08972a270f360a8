#pragma once
#include "platform/process_runner.h"

namespace capsulon {

// g_spawn_sync: stdin on /dev/null, stdout and stderr through pipes. A program
// ended by a signal reports 128 + the signal number, as shells do.
class GlibProcessRunner final : public ProcessRunner {
  public:
    ProgramRun run(const std::vector<std::string>& argv) override;
};

} // namespace capsulon
