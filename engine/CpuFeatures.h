#pragma once

// Which of the engine's wider vector paths this CPU runs. The SSE2 paths run on every x86-64
// CPU; the wider ones are picked at preparation when the CPU (and the system) supports them.
// The wider paths do the same operations in the same order, so the sound never depends on it.
bool cpuHasAvx() noexcept;
bool cpuHasAvx2() noexcept;
