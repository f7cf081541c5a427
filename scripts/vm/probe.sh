# Sourced by scripts/setup and scripts/test.
# kernel_refuses_ia32 DIR: prints why the kernel cannot run 32-bit x86 programs,
# or nothing when it can. It runs a tiny static 32-bit program (it exits with 42)
# written into DIR (a folder where programs may run).
kernel_refuses_ia32() {
  local probe status err
  probe="$(mktemp "$1/ia32-probe.XXXXXX")"
  # ELF32 header, one loadable segment, then: mov ebx,42; mov eax,1 (exit); int 0x80.
  python3 - "$probe" <<'PY'
import struct, sys
base, code = 0x08048000, bytes.fromhex("bb2a000000b801000000cd80")
size = 52 + 32 + len(code)
elf = b"\x7fELF\x01\x01\x01" + bytes(9)
elf += struct.pack("<HHIIIIIHHHHHH", 2, 3, 1, base + 84, 52, 0, 0, 52, 32, 1, 0, 0, 0)
elf += struct.pack("<IIIIIIII", 1, 0, base, base, size, size, 5, 0x1000)
open(sys.argv[1], "wb").write(elf + code)
PY
  chmod +x "$probe"
  err="$("$probe" 2>&1)" && status=0 || status=$?
  rm -f "$probe"
  if [ "$status" -ne 42 ]; then
    echo "the kernel does not run 32-bit x86 programs (a static 32-bit program exited with $status${err:+: ${err##*: }})"
  fi
}
