#pragma once
// Cross-thread messages. The window thread is the thread that created the application;
// messages sent from other threads wait in a queue that every loop level drains.
#include <functional>
#include <vector>

#include "base/Win32Types.h"

namespace SMessageLoop {
// Must be called on the window thread once the platform is set.
void Init();
bool IsWindowThread();
// Sends from a worker: queues, wakes the window thread, waits for the result. Returns 0
// when the window is gone before the message was handled.
LRESULT SendCrossThread(SHostWnd* host, UINT msg, WPARAM wParam, LPARAM lParam);
void Post(SHostWnd* host, UINT msg, WPARAM wParam, LPARAM lParam);
// Runs a function on the window thread (queued; any thread).
void PostTask(std::function<void()> task);
// Handles every queued message (window thread; called by the platform's wake handler).
void Drain();
// Host windows register while they exist, so messages to a destroyed one are dropped.
void RegisterHost(SHostWnd* host);
void UnregisterHost(SHostWnd* host);
bool IsLiveHost(SHostWnd* host);
// The host windows that exist now, in creation order (inspection and tests).
std::vector<SHostWnd*> LiveHosts();
}  // namespace SMessageLoop
