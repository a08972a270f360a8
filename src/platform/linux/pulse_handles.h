/*
 * Ties libpulse objects to unique_ptr, so that every exit path releases them. A context runs on
 * its main loop's API, so it has to be destroyed before the loop: declare the loop first.
 */
#pragma once
// Owning handles for the pieces of a short-lived libpulse connection.
#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

#include <memory>

namespace capsulon::pulse {

struct MainloopFree {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct ContextEnd {
    // Disconnecting comes first, while this reference still keeps the context alive.
    void operator()(pa_context* context) const {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};
struct OperationUnref {
    void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};

using Mainloop = std::unique_ptr<pa_mainloop, MainloopFree>;
using Context = std::unique_ptr<pa_context, ContextEnd>;
using Operation = std::unique_ptr<pa_operation, OperationUnref>;

} // namespace capsulon::pulse
