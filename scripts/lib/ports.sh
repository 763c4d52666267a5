# free_port: prints a TCP port on 127.0.0.1 that no one listens on now, for
# scripts that source this file and start a server there.
free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
