// The session library's trace: one line, prefixed "[DRUMVEL] ", to the
// framework's trace sink. Levels: 0 refusals and faults, 1 joins, leaves and
// connections, 20 per-message lines. Callable from any thread.
#pragma once

namespace dv {

void Trace(long level, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace dv
