#pragma once

// Qt's event loop cannot carry an exception: one that leaves a slot ends the program (or, worse,
// unwinds through Qt's own frames). The slots that run a command run it through runGuarded, which
// turns whatever escapes the command into one message over the window.

#include <QString>
#include <functional>

#include "ui/message_sink.h"

namespace kestrune {

// Runs body. An exception it throws goes no further: messages shows it as one message in the
// window's language (for a std::exception, with what() as the reason).
void runGuarded(MessageSink& messages, const std::function<void()>& body);

// The message for the exception being handled; call it inside a catch block only.
[[nodiscard]] QString currentExceptionText();

}  // namespace kestrune
