#pragma once

// The one thing the page's core takes from emscripten's header, for building it natively in the
// tests: its exported functions are plain functions here.
#define EMSCRIPTEN_KEEPALIVE
