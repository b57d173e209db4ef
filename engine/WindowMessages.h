#pragma once
// Messages the workers send to the main window (all delivered synchronously).
#include <cstdint>

inline constexpr uint32_t UM_ITEM_PROBED = 0x0400 + 3;  // wParam: item index
inline constexpr uint32_t UM_EVENT_DONE = 0x0400 + 4;   // lParam: 0 probe/removal, 2 batch, 3 clear
inline constexpr uint32_t UM_ITEM_DONE = 0x0400 + 5;    // wParam: item index
// A probe's answer arrived before its turn to be announced: its worker is free for the next.
inline constexpr uint32_t UM_PROBE_WORKER_FREE = 0x0400 + 7;
// Sent by the single-instance listener when a second start asks to be shown.
inline constexpr uint32_t UM_PRESENT = 0x0400 + 6;
