#pragma once
// Every thread the program starts carries a name, so what each one costs can be
// read per thread from /proc/PID/task/*/comm (and in top -H or a debugger).
#include <functional>
#include <stop_token>
#include <string>
#include <thread>

namespace capsulon {

// Names the calling thread; the system keeps the first 15 bytes.
void name_current_thread(const std::string& name);

// Threads that name themselves before running `body`. Both throw
// std::system_error when no thread can be started, as their constructors do.
std::thread start_named_thread(std::string name, std::function<void()> body);
std::jthread start_named_jthread(std::string name, std::function<void(std::stop_token)> body);

} // namespace capsulon
