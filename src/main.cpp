/*
 * Starts the application and returns its result as the exit code.
 */
#include "app/run.h"

int main() {
    return capsulon::run();
}
