// libdbus's archive carries its server side too, which asks systemd for the sockets a
// socket-activated service was handed. This program only ever connects to the bus as a
// client and is never socket-activated: it was handed no sockets. These stand in for
// libsystemd's two calls, so that the lean adapter does not load libsystemd (and the
// compression and crypto libraries behind it) on every run.
extern "C" {

int sd_listen_fds(int /*unsetEnvironment*/) {
    return 0; // no sockets passed
}

int sd_is_socket(int /*fd*/, int /*family*/, int /*type*/, int /*listening*/) {
    return 0; // never asked: there are no passed sockets to ask about
}

} // extern "C"
