"""The signal a tape file describes, worked out here from the file alone, and the signal
that a sound, CSW or PZX file holds, both as runs of one level, so that a renderer can be
measured against the tape it renders.

A signal is a list of runs [level, length]: level 0 low, 1 high, length in T-states of
the 3.5 MHz clock (for a tape or PZX file) or in samples (for a WAV or CSW file); two
neighbouring runs never have the same level.

Format notes, the level (as TZX revision 1.20 has it): the tape starts low and every
pulse begins with an edge. A pause ends the last pulse properly: the level opposite to
the last pulse's is held for 1 ms, then the signal is low for the rest of the pause; a
pause of 0 ms is none; after a pause the level is low. A TAP block plays as a standard
speed block with a pause of one second.
"""
import struct
import zlib

TSTATES_PER_SECOND = 3500000
TSTATES_PER_MS = 3500
PILOT, SYNC1, SYNC2, ZERO, ONE = 2168, 667, 735, 855, 1710
HEADER_PILOTS, DATA_PILOTS = 8063, 3223


class Signal:
    """Runs of one level, built pulse by pulse."""

    def __init__(self):
        self.runs = []
        self.level = 0
        self.after_pause = False

    def hold(self, level, length):
        if length <= 0:
            return
        self.after_pause = False
        if self.runs and self.runs[-1][0] == level:
            self.runs[-1][1] += length
        else:
            self.runs.append([level, length])
        self.level = level

    def pulse(self, length):
        # A pulse begins with an edge.
        self.hold(1 - self.level, length)

    def pulses(self, lengths):
        for n in lengths:
            self.pulse(n)

    def pause(self, ms):
        if ms == 0:
            return
        length = ms * TSTATES_PER_MS
        if self.level == 0 and self.runs and not self.after_pause:
            # The last pulse was low: its edge is finished by a millisecond high.
            edge = min(TSTATES_PER_MS, length)
            self.hold(1, edge)
            length -= edge
        self.hold(0, length)
        self.level = 0
        self.after_pause = True

    def bits(self, data, used_bits_last, zero, one):
        for i, byte in enumerate(data):
            count = used_bits_last if i == len(data) - 1 else 8
            for bit in range(count):
                n = one if byte & (0x80 >> bit) else zero
                self.pulse(n)
                self.pulse(n)

    def total(self):
        return sum(n for _, n in self.runs)


class TapeError(Exception):
    pass


def u16(b, i):
    return struct.unpack_from("<H", b, i)[0]


def u24(b, i):
    return b[i] | b[i + 1] << 8 | b[i + 2] << 16


def u32(b, i):
    return struct.unpack_from("<I", b, i)[0]


def standard_block(signal, data, pause_ms):
    pilots = HEADER_PILOTS if data and data[0] < 0x80 else DATA_PILOTS
    signal.pulses([PILOT] * pilots + [SYNC1, SYNC2])
    signal.bits(data, 8, ZERO, ONE)
    signal.pause(pause_ms)


def tap_signal(tape):
    signal, i = Signal(), 0
    while i + 2 <= len(tape):
        n = u16(tape, i)
        if i + 2 + n > len(tape):
            break  # a cut last block is left out
        standard_block(signal, tape[i + 2:i + 2 + n], 1000)
        i += 2 + n
    return signal


def generalized(signal, body):
    # 0x19: pilot and sync as symbols repeated (a run-length table), then data symbols
    # packed in as few bits as the alphabet needs, most significant first.
    pause = u16(body, 4)
    totp, npp, asp = u32(body, 6), body[10], body[11] or 256
    totd, npd, asd = u32(body, 12), body[16], body[17] or 256
    i = 18

    def table(count, per):
        nonlocal i
        symbols = []
        for _ in range(count):
            flag = body[i]
            lengths = [u16(body, i + 1 + 2 * k) for k in range(per)]
            i += 1 + 2 * per
            symbols.append((flag & 3, lengths))
        return symbols

    def play(symbol):
        flag, lengths = symbol
        if not lengths or lengths[0] == 0:
            return
        first = True
        for n in lengths:
            if n == 0:
                break
            if first:
                level = {0: 1 - signal.level, 1: signal.level, 2: 0, 3: 1}[flag]
                signal.hold(level, n)
                first = False
            else:
                signal.pulse(n)

    if totp:
        pilot_symbols = table(asp, npp)
        for _ in range(totp):
            symbol, repeat = body[i], u16(body, i + 1)
            i += 3
            for _ in range(repeat):
                play(pilot_symbols[symbol])
    if totd:
        data_symbols = table(asd, npd)
        width = (asd - 1).bit_length()
        bit = i * 8
        for _ in range(totd):
            value = 0
            for _ in range(width):
                value = value << 1 | (body[bit // 8] >> (7 - bit % 8)) & 1
                bit += 1
            play(data_symbols[value])
    signal.pause(pause)


def tzx_signal(tape, max_blocks=1 << 20):
    if tape[:8] != b"ZXTape!\x1a":
        raise TapeError("no TZX signature")
    blocks, i = [], 10
    # First the blocks' places, for jumps and loops.
    while i < len(tape):
        kind = tape[i]
        start = i + 1
        size = {0x10: lambda: 4 + u16(tape, start + 2), 0x11: lambda: 18 + u24(tape, start + 15),
                0x12: lambda: 4, 0x13: lambda: 1 + 2 * tape[start], 0x14: lambda: 10 + u24(tape, start + 7),
                0x15: lambda: 8 + u24(tape, start + 5), 0x18: lambda: 4 + u32(tape, start),
                0x19: lambda: 4 + u32(tape, start), 0x20: lambda: 2, 0x21: lambda: 1 + tape[start],
                0x22: lambda: 0, 0x23: lambda: 2, 0x24: lambda: 2, 0x25: lambda: 0,
                0x26: lambda: 2 + 2 * u16(tape, start), 0x27: lambda: 0, 0x28: lambda: 2 + u16(tape, start),
                0x2A: lambda: 4, 0x2B: lambda: 5, 0x30: lambda: 1 + tape[start], 0x31: lambda: 2 + tape[start + 1],
                0x32: lambda: 2 + u16(tape, start), 0x33: lambda: 1 + 3 * tape[start],
                0x35: lambda: 20 + u32(tape, start + 16), 0x5A: lambda: 9}.get(kind)
        if size is None:
            size = lambda: 4 + u32(tape, start)  # an unknown block: the extension rule's length
        try:
            n = size()
        except (IndexError, struct.error):
            break
        if start + n > len(tape):
            break  # a cut last block is left out
        blocks.append((kind, tape[start:start + n]))
        i = start + n
    signal, b, played = Signal(), 0, 0
    loop_start, loop_left, calls = None, 0, []
    while b < len(blocks):
        played += 1
        if played > max_blocks:
            raise TapeError("plays forever")
        kind, body = blocks[b]
        b += 1
        if kind == 0x10:
            standard_block(signal, body[4:], u16(body, 0))
        elif kind == 0x11:
            pilot, s1, s2, zero, one, count = (u16(body, k) for k in range(0, 12, 2))
            signal.pulses([pilot] * count + [s1, s2])
            signal.bits(body[18:], body[12], zero, one)
            signal.pause(u16(body, 13))
        elif kind == 0x12:
            signal.pulses([u16(body, 0)] * u16(body, 2))
        elif kind == 0x13:
            signal.pulses([u16(body, 1 + 2 * k) for k in range(body[0])])
        elif kind == 0x14:
            signal.bits(body[10:], body[4], u16(body, 0), u16(body, 2))
            signal.pause(u16(body, 5))
        elif kind == 0x15:
            # One level a sample: a set bit is high.
            step, used, data = u16(body, 0), body[4], body[8:]
            for k, byte in enumerate(data):
                for bit in range(used if k == len(data) - 1 else 8):
                    signal.hold(1 if byte & (0x80 >> bit) else 0, step)
            signal.pause(u16(body, 2))
        elif kind == 0x18:
            rate, compression, count = u24(body, 6), body[9], u32(body, 10)
            data = body[14:]
            if compression == 2:
                data = zlib.decompress(data)
            k, lengths = 0, []
            while k < len(data) and len(lengths) < count:
                n = data[k]
                k += 1
                if n == 0 and k + 4 <= len(data):
                    n = u32(data, k)
                    k += 4
                lengths.append(n)
            # Sample counts to T-states, edges rounded from the running total.
            total, done = 0, 0
            for n in lengths:
                total += n
                end = (total * TSTATES_PER_SECOND + rate // 2) // rate
                signal.pulse(end - done)
                done = end
            signal.pause(u16(body, 4))
        elif kind == 0x19:
            generalized(signal, body)
        elif kind == 0x20:
            signal.pause(u16(body, 0))
        elif kind == 0x23:
            b = b - 1 + struct.unpack_from("<h", body, 0)[0]
        elif kind == 0x24:
            loop_start, loop_left = b, u16(body, 0)
        elif kind == 0x25:
            loop_left -= 1
            if loop_left > 0 and loop_start is not None:
                b = loop_start
        elif kind == 0x26:
            calls = [b - 1 + struct.unpack_from("<h", body, 2 + 2 * k)[0] for k in range(u16(body, 0))] + [b]
            b = calls.pop(0)
        elif kind == 0x27:
            if calls:
                b = calls.pop(0)
        elif kind == 0x2B:
            signal.level = body[4] & 1
    return signal


def tape_signal(tape):
    return tzx_signal(tape) if tape[:8] == b"ZXTape!\x1a" else tap_signal(tape)


def runs_of_samples(samples, middle):
    """Runs of a sound's samples, each sample high when above the middle."""
    runs = []
    level, start = None, 0
    for i, v in enumerate(samples):
        high = 1 if v > middle else 0
        if high != level:
            if level is not None:
                runs.append([level, i - start])
            level, start = high, i
    if level is not None:
        runs.append([level, len(samples) - start])
    return runs


def wav_runs(path):
    """The runs of a mono WAV file and its sample rate."""
    import array
    import wave
    with wave.open(path, "rb") as w:
        rate, width, channels, frames = w.getframerate(), w.getsampwidth(), w.getnchannels(), w.readframes(w.getnframes())
    if width == 1:
        samples, middle = frames, 128
    else:
        samples = array.array("h")
        samples.frombytes(frames)
        middle = 0
    if channels > 1:
        samples = samples[0::channels]
    return rate, runs_of_samples(samples, middle)


def csw_runs(data):
    """The runs of a CSW file (revision 1 or 2, RLE or Z-RLE) and its sample rate."""
    if data[:22] != b"Compressed Square Wave" or data[22] != 0x1A:
        raise TapeError("no CSW signature")
    major = data[23]
    if major == 1:
        rate, compression, level, body = u16(data, 25), data[27], data[28] & 1, data[32:]
    else:
        rate, compression, level = u32(data, 25), data[33], data[34] & 1
        body = data[52 + data[35]:]
    if compression == 2:
        body = zlib.decompress(body)
    runs, k = [], 0
    while k < len(body):
        n = body[k]
        k += 1
        if n == 0:
            n = u32(body, k)
            k += 4
        if runs and runs[-1][0] == level:
            runs[-1][1] += n
        else:
            runs.append([level, n])
        level ^= 1
    return rate, runs


def pzx_signal(data):
    """The signal of a PZX file: pulses, data blocks and pauses, in T-states."""
    signal, i = Signal(), 0
    while i + 8 <= len(data):
        tag, size = data[i:i + 4], u32(data, i + 4)
        body = data[i + 8:i + 8 + size]
        i += 8 + size
        if tag == b"PULS":
            # The first pulse is low, and each one after it has the other level; a
            # pulse of length 0 only changes the level.
            k, level = 0, 0
            while k + 2 <= len(body):
                count, n = 1, u16(body, k)
                k += 2
                if n > 0x8000:
                    count, n = n & 0x7FFF, u16(body, k)
                    k += 2
                if n >= 0x8000:
                    n = (n & 0x7FFF) << 16 | u16(body, k)
                    k += 2
                for _ in range(count):
                    signal.hold(level, n)
                    level ^= 1
        elif tag == b"DATA":
            count, tail, p0, p1 = u32(body, 0), u16(body, 4), body[6], body[7]
            level, count = count >> 31, count & 0x7FFFFFFF
            s0 = [u16(body, 8 + 2 * k) for k in range(p0)]
            s1 = [u16(body, 8 + 2 * p0 + 2 * k) for k in range(p1)]
            bits = body[8 + 2 * (p0 + p1):]
            signal.level = 1 - level
            for k in range(count):
                for n in (s1 if bits[k // 8] & (0x80 >> (k % 8)) else s0):
                    signal.pulse(n)
            if tail:
                signal.pulse(tail)
        elif tag == b"PAUS":
            n = u32(body, 0)
            signal.hold(n >> 31, n & 0x7FFFFFFF)
    return signal


def segments(runs, long_run):
    """The runs cut into stretches after every run of long_run or more (a pause)."""
    stretches, current = [], []
    for run in runs:
        current.append(run)
        if run[1] >= long_run:
            stretches.append(current)
            current = []
    if current:
        stretches.append(current)
    return stretches


class RenderScore:
    """How a rendered signal (in samples) keeps a reference one (in T-states)."""

    def __init__(self):
        self.edges = 0          # the reference's edges
        self.lost = 0           # of them, not in the rendering (pulses shorter than a sample)
        self.pulse_errors = []  # |rendered - exact| of each pulse (not pause) compared, in samples
        self.edge_error = 0.0   # the largest distance of an edge compared from its exact place
        self.compared = True    # False when the two do not have the same pauses

    def mean_pulse_error(self):
        return sum(self.pulse_errors) / len(self.pulse_errors) if self.pulse_errors else 0.0


def score_rendering(reference, rendered, scale, long_ms=10):
    """Scores rendered runs (samples) against reference runs (T-states): scale is samples
    per T-state. Both are cut at their pauses (runs of long_ms or more) into stretches,
    which are compared in pairs; a stretch whose rendering has as many runs as the
    reference has is compared run by run, one that has fewer has lost pulses shorter
    than a sample and is only counted. A pulse's error is the error of its length; an
    edge's error is its distance from its place counted from the start of the tape, so
    that a renderer that lengthens its pauses or its pulses shows it there."""
    score = RenderScore()
    score.edges = len(reference) - 1
    score.lost = max(0, len(reference) - len(rendered))
    long_ref = long_ms * TSTATES_PER_MS
    ref_parts, got_parts = segments(reference, long_ref), segments(rendered, long_ref * scale)
    if len(ref_parts) != len(got_parts):
        score.compared = False
        return score
    ref_at = got_at = 0.0
    for ref_part, got_part in zip(ref_parts, got_parts):
        if len(ref_part) == len(got_part):
            for (_, exact), (_, got) in zip(ref_part, got_part):
                if exact < long_ref:
                    score.pulse_errors.append(abs(got - exact * scale))
                ref_at += exact * scale
                got_at += got
                score.edge_error = max(score.edge_error, abs(got_at - ref_at))
        else:
            ref_at += sum(n for _, n in ref_part) * scale
            got_at += sum(n for _, n in got_part)
    return score
