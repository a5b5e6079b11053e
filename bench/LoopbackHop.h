// A loopback hop that stands for a slow network between the instrument and its data server:
// a TCP proxy that holds every chunk it reads for half the added round trip before passing it
// on, each direction on its own. The bytes are in flight, not queued behind each other, so
// requests sent back to back overlap as on a real link (a server that slept before each reply
// would answer them one after another instead).
#pragma once

#include <string>

// Listens on 127.0.0.1:listenPort (0: a free port), prints "hop listening on port P" once it
// accepts, and joins every connection to toHost:toPort with rttMs added to its round trip,
// until SIGTERM or SIGINT. Then prints its own figures as "name=value" lines: chunks passed
// each way and how late they went out against their release time (median, 99th percentile).
int RunLoopbackHop(int listenPort, const std::string& toHost, int toPort, double rttMs);
