#include "platform/system-proxy.h"

namespace tessaly {

// The desktop's proxy settings reach programs as the proxy variables.
SystemProxySetting ReadSystemProxySetting() { return {}; }

}  // namespace tessaly
