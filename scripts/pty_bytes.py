#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Runs a program in a pseudo-terminal of a given size, sends keys (and
# resizes) with pauses between them, and writes every byte the program sent
# to the terminal, then its wait status. Used by compare-terminal-bytes.sh.
# Argument: JSON {argv, env, rows, cols, keys, out}; a key "WINCH:RxC" resizes.
import os, pty, sys, time, select, fcntl, termios, struct, json
def run(argv, env, rows, cols, keys, out):
    pid, fd = pty.fork()
    if pid == 0:
        os.environ.clear(); os.environ.update(env)
        os.execv(argv[0], argv)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack('HHHH', rows, cols, 0, 0))
    data = b''
    def pump(t):
        nonlocal data
        end = time.time() + t
        while True:
            r, _, _ = select.select([fd], [], [], max(0, end - time.time()))
            if not r:
                if time.time() >= end: return True
                continue
            try: b = os.read(fd, 65536)
            except OSError: return False
            if not b: return False
            data += b
    pump(0.6)
    for k in keys:
        if k.startswith('WINCH:'):
            r, c = map(int, k[6:].split('x'))
            fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack('HHHH', r, c, 0, 0))
            os.kill(pid, 28)
            pump(0.6)
        else:
            os.write(fd, k.encode('latin1'))
        pump(0.4)
    pump(1.5)
    try: os.kill(pid, 9)
    except ProcessLookupError: pass
    _, st = os.waitpid(pid, 0)
    open(out, 'wb').write(data + b'\n--status %d\n' % st)
cfg = json.loads(sys.argv[1])
run(cfg['argv'], cfg['env'], cfg.get('rows', 25), cfg.get('cols', 80), cfg['keys'], cfg['out'])
