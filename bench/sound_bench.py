"""What the sound benchmarks share: running the tools, the blocks of a tape, the score
of a decoded tape against its original, and the sound audio2tape is given."""
import os
import subprocess


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw).returncode


def tap_blocks(path):
    """The data blocks of a TAP file, empty ones left out."""
    try:
        data = open(path, "rb").read()
    except OSError:
        return []
    # The whole blocks: a last block cut short is no block of the tape (nothing plays it).
    blocks, i = [], 0
    while i + 2 <= len(data):
        n = data[i] | data[i + 1] << 8
        if i + 2 + n > len(data):
            break
        blocks.append(data[i + 2:i + 2 + n])
        i += 2 + n
    return [b for b in blocks if b]


def exact(original, decoded):
    n, m = len(original), len(decoded)
    table = [[0] * (m + 1) for _ in range(n + 1)]
    for i in range(n - 1, -1, -1):
        for j in range(m - 1, -1, -1):
            table[i][j] = table[i + 1][j + 1] + 1 if original[i] == decoded[j] else max(table[i + 1][j], table[i][j + 1])
    return table[0][0]


def original_blocks(tape, work):
    """The data blocks of a TAP file, or of a TZX file as tapeconv converts it to TAP
    (None when it cannot)."""
    if tape.lower().endswith(".tap"):
        return tap_blocks(tape)
    tap = os.path.join(work, os.path.basename(tape) + ".orig.tap")
    if run(["tapeconv", tape, tap]) != 0:
        return None
    blocks = tap_blocks(tap)
    os.remove(tap)
    return blocks


def peer_sound(degraded, base):
    # audio2tape reads 8-bit unsigned sound best (its zero level and trigger are set on
    # that scale), as tape2wav writes it. It writes a block only once it has seen signal
    # before and after it: the first block of a sound that begins with its pilot, and
    # the last of one that ends in silence, are found but never written. A recording of
    # a real tape has leader before and more tape after; the peer is given the same
    # sound with a second of silence before it and, after it, a second of silence and
    # half a second of a plain tone (no block), so that it is scored on every block it
    # reads.
    # sox here reads no MP3: lame decodes it. Of a stereo recording the peer is given the
    # first channel (a mix of two channels out of step cancels the signal).
    padded, peer_input = base + ".padded.wav", base + ".peer.wav"
    source = degraded
    if degraded.endswith(".mp3"):
        source = base + ".decoded.wav"
        run(["lame", "--quiet", "--decode", degraded, source])
    # The peer's levels are fixed (zero at 127, a trigger 8 steps either side), so its
    # sound is brought to full scale first, as its user would do to a quiet recording, and
    # quantised without dither, as a sound card's converter does.
    run(["sox", "-R", "-D", "--norm", source, "-b", "8", "-e", "unsigned-integer", padded, "remix", "1", "pad", "1", "1"])
    if source != degraded and os.path.exists(source):
        os.remove(source)
    rate = subprocess.run(["soxi", "-r", padded], capture_output=True, text=True).stdout.strip() or "44100"
    tone = "|sox -R -n -r %s -c 1 -b 8 -e unsigned-integer -t wav - synth 0.5 square 1000 vol 0.5" % rate
    run(["sox", "-R", padded, tone, peer_input])
    if os.path.exists(padded):
        os.remove(padded)
    return peer_input


def peer_blocks(sound, base):
    """The blocks audio2tape reads from a sound, given as peer_sound makes it, through
    tapeconv's TAP; its files are named from base and removed."""
    peer_input = peer_sound(sound, base)
    peer_tzx, peer_tap = base + ".peer.tzx", base + ".peer.tap"
    try:
        run(["audio2tape", peer_input, peer_tzx], timeout=3600)
    except subprocess.TimeoutExpired:
        pass
    run(["tapeconv", peer_tzx, peer_tap])
    blocks = tap_blocks(peer_tap)
    for path in (peer_input, peer_tzx, peer_tap):
        if os.path.exists(path):
            os.remove(path)
    return blocks


def option(args, name):
    if name not in args:
        return None
    i = args.index(name)
    value = args[i + 1]
    del args[i:i + 2]
    return value
