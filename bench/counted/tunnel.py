#!/usr/bin/env python3
"""One end of a VPN-like tunnel: a tun device whose packets go to a peer in UDP.

   tunnel.py DEVICE LOCAL_IP LOCAL_PORT PEER_IP PEER_PORT SECONDS

Creates the tun device DEVICE (no packet information header), then carries
every packet read from it to PEER_IP:PEER_PORT and every datagram received on
LOCAL_IP:LOCAL_PORT into it, for SECONDS at most.
"""
import fcntl
import os
import select
import socket
import struct
import sys
import time

TUNSETIFF = 0x400454CA
IFF_TUN = 0x0001
IFF_NO_PI = 0x1000

device, local_ip, local_port, peer_ip, peer_port, seconds = sys.argv[1:7]
tun = os.open("/dev/net/tun", os.O_RDWR | os.O_NONBLOCK)
fcntl.ioctl(tun, TUNSETIFF, struct.pack("16sH", device.encode(), IFF_TUN | IFF_NO_PI))
udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
udp.bind((local_ip, int(local_port)))
udp.connect((peer_ip, int(peer_port)))
udp.setblocking(False)
end = time.monotonic() + float(seconds)
while time.monotonic() < end:
    ready, _, _ = select.select([tun, udp], [], [], 0.2)
    for _ in range(64):
        moved = False
        try:
            udp.send(os.read(tun, 65536))
            moved = True
        except (BlockingIOError, ConnectionRefusedError):
            pass
        try:
            os.write(tun, udp.recv(65536))
            moved = True
        except (BlockingIOError, ConnectionRefusedError):
            pass
        if not moved:
            break
