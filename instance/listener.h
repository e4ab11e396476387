// The instance's side: a thread of its own takes each message from the socket, one connection after
// another, and queues it; a Java thread calls the handler with the queued messages in that order.
#pragma once

#include <jni.h>

#include "base/strings.h"

/// Starts taking messages on listenFd, a listening socket, before the VM exists: a run that connects
/// while the instance starts up is answered at once. False when no thread can be made.
bool StartListener(int listenFd);
/// From now on every connection hears that the instance is ending (and tries again); what was taken
/// is still handed to the handler while the VM runs.
void StopListener();
/// Starts the Java thread that calls handler ("CLASS.METHOD", static, (String, String[])) for every
/// queued message. vm must be running.
void StartDispatcher(JavaVM* vm, const MyCString& handler);
