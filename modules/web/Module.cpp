// The entry point the program looks up when it loads this module.
#include "QtWebTransport.h"

extern "C" __attribute__((visibility("default"))) velmora::WebTransport* velmora_web_transport() {
    return &velmora::qtWebTransport();
}
