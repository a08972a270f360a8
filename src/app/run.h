#pragma once

namespace capsulon {

// Brings the application up and runs its event loop; returns the exit code.
int run();

} // namespace capsulon
