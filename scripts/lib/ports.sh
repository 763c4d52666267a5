# free_port: prints a TCP port on 127.0.0.1 that no one holds now, for
# scripts that source this file and start a server there. It is taken below
# the kernel's range for outgoing connections: a port from that range (what
# binding port 0 gives) can go to any client socket on the machine in the
# seconds before the server binds it, and a busy machine's tests (another
# run's, say) open thousands. The port is picked at random, so two scripts
# starting together rarely pick the same one.
free_port() {
  /usr/bin/python3 -c '
import random, socket
low = int(open("/proc/sys/net/ipv4/ip_local_port_range").read().split()[0])
ports = list(range(10000, low)) if low > 11000 else []
random.shuffle(ports)
for port in ports[:200] + [0]:
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            continue
        print(s.getsockname()[1])
        break
'
}
