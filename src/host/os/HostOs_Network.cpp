/*
 * Answers whether the machine has a non-loopback interface that is up and running with an IPv4 or
 * IPv6 address; a failed listing counts as not connected.
 */
#include "host/os/HostOs.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

bool HostOs_IsNetworkConnected() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool connected = false;
    for (ifaddrs* a = list; a && !connected; a = a->ifa_next) {
        if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP) || !(a->ifa_flags & IFF_RUNNING))
            continue;
        connected = a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6;
    }
    freeifaddrs(list);
    return connected;
}
