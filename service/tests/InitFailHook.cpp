// Linked only into the test twin of the service: its per-process initialisation always fails.
extern "C" bool VorelProcessInitShouldFail() { return true; }
