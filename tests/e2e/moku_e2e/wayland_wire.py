"""A Wayland client small enough to read: the wire format over the compositor's socket, for
the few requests the tests make (which globals a compositor offers, a virtual pointer and
keyboard, the fake input of KWin). No library is needed, and no generated code for protocols that Debian
ships no description of."""
import os
import socket
import struct
import time

DISPLAY_ID = 1
# Requests and events by opcode, as the protocols' descriptions number them.
DISPLAY_SYNC, DISPLAY_GET_REGISTRY = 0, 1
DISPLAY_ERROR = 0
REGISTRY_BIND = 0
REGISTRY_GLOBAL = 0
CALLBACK_DONE = 0


def _string(text):
    data = text.encode() + b"\0"
    return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)


def fixed(value):
    """A 24.8 fixed-point number."""
    return struct.pack("=i", int(round(value * 256)))


def uint(value):
    return struct.pack("=I", value)


def socket_path(env):
    display = env.get("WAYLAND_DISPLAY", "wayland-0")
    if display.startswith("/"):
        return display
    return os.path.join(env["XDG_RUNTIME_DIR"], display)


class WaylandError(AssertionError):
    pass


class Connection:
    """One connection; `globals` maps each offered interface to (name, version) after start."""

    def __init__(self, env, timeout=10):
        self._socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._socket.settimeout(timeout)
        self._socket.connect(socket_path(env))
        self._next_id = 2
        self._buffer = b""
        self.globals = {}
        self._registry = self.new_id()
        self.send(DISPLAY_ID, DISPLAY_GET_REGISTRY, uint(self._registry))
        self.roundtrip()

    def new_id(self):
        self._next_id += 1
        return self._next_id - 1

    def send(self, object_id, opcode, *args, fds=()):
        """One request; `fds` go along with it, in the order of its fd arguments (which take no
        room in the body)."""
        body = b"".join(args)
        message = struct.pack("=II", object_id, ((8 + len(body)) << 16) | opcode) + body
        if fds:
            sent = self._socket.sendmsg([message], [(socket.SOL_SOCKET, socket.SCM_RIGHTS, struct.pack(f"{len(fds)}i", *fds))])
            if sent != len(message):
                self._socket.sendall(message[sent:])
        else:
            self._socket.sendall(message)

    def bind(self, interface, version=None):
        """Binds the global `interface` at `version` (its offered one when None): its new id."""
        if interface not in self.globals:
            raise WaylandError(f"the compositor offers no {interface}: {sorted(self.globals)}")
        name, offered = self.globals[interface]
        object_id = self.new_id()
        self.send(self._registry, REGISTRY_BIND, uint(name), _string(interface), uint(min(version or offered, offered)),
                  uint(object_id))
        return object_id

    def roundtrip(self, timeout=10):
        """Waits until the compositor has handled every request sent so far."""
        callback = self.new_id()
        self.send(DISPLAY_ID, DISPLAY_SYNC, uint(callback))
        deadline = time.monotonic() + timeout
        while True:
            object_id, opcode, body = self._read_event(deadline)
            if object_id == DISPLAY_ID and opcode == DISPLAY_ERROR:
                failed, code = struct.unpack_from("=II", body)
                raise WaylandError(f"protocol error {code} on object {failed}: {self._text(body, 8)}")
            if object_id == self._registry and opcode == REGISTRY_GLOBAL:
                name, = struct.unpack_from("=I", body)
                interface = self._text(body, 4)
                version, = struct.unpack_from("=I", body, 8 + ((len(interface) + 1 + 3) // 4) * 4)
                self.globals[interface] = (name, version)
            if object_id == callback and opcode == CALLBACK_DONE:
                return

    @staticmethod
    def _text(body, offset):
        length, = struct.unpack_from("=I", body, offset)
        return body[offset + 4:offset + 4 + length - 1].decode("utf-8", "replace")

    def _read_event(self, deadline):
        while True:
            if len(self._buffer) >= 8:
                object_id, word = struct.unpack_from("=II", self._buffer)
                size = word >> 16
                if size >= 8 and len(self._buffer) >= size:
                    body = self._buffer[8:size]
                    self._buffer = self._buffer[size:]
                    return object_id, word & 0xFFFF, body
            if time.monotonic() > deadline:
                raise WaylandError("the compositor did not answer")
            chunk = self._socket.recv(65536)
            if not chunk:
                raise WaylandError("the compositor closed the connection")
            self._buffer += chunk

    def close(self):
        self._socket.close()


def offered_interfaces(env):
    """The globals a compositor offers, as wayland-info would list them."""
    connection = Connection(env)
    try:
        return set(connection.globals)
    finally:
        connection.close()
