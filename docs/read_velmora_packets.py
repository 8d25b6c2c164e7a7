#!/usr/bin/env python3
"""A reading of docs/format.md written from the document alone, in plain Python: it walks the MP3
frames of a Velmora file, finds each frame's ancillary bytes, locates and checks the side
information packet and decodes its payload field by field. It shares no code with the C++ decoder
(only the code-book table, which the format makes normative), so agreeing with it checks the
document as much as the code.

    python3 docs/read_velmora_packets.py FILE.mp3 --frame N [--brief]  # one frame, every field
                                                              # (--brief: runs of like fields on one line)
    python3 docs/read_velmora_packets.py FILE.mp3 --cues      # per granule: activity flags and fine levels
    python3 docs/read_velmora_packets.py FILE.mp3 --summary   # frames, packets, sizes, coding choices

--cues prints the lines of bench/spatial/dump_cues ("frame granule A0..A5 fine levels", -1 for the
flags of a frame without a usable packet), so that the two readings can be compared with diff.
"""
import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from make_codebook_appendix import read_codebooks  # noqa: E402

# ---- MPEG-1 Layer III framing (ISO/IEC 11172-3, 2.4.1 and 2.4.2.7) -----------------------------

BITRATES_KBPS = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]  # Layer III
SAMPLE_RATES = [44100, 48000, 32000]


class Bits:
    """Most significant bit first; reading past the end gives zeros and sets overrun."""

    def __init__(self, data, trace=None):
        self.data, self.pos, self.trace = bytes(data), 0, trace

    def read(self, n, name=None):
        v = 0
        for _ in range(n):
            byte = self.pos >> 3
            bit = (self.data[byte] >> (7 - (self.pos & 7))) & 1 if byte < len(self.data) else 0
            v = (v << 1) | bit
            self.pos += 1
        if name is not None and self.trace is not None:
            self.trace.append((self.pos - n, n, format(v, f"0{n}b") if n else "", name, v))
        return v

    @property
    def overrun(self):
        return self.pos > 8 * len(self.data)


def parse_header(b, i):
    """The frame at byte i, or None: MPEG-1 Layer III only (other streams carry no side information)."""
    if i + 4 > len(b) or b[i] != 0xFF or (b[i + 1] & 0xFE) != 0xFA:  # sync, ID 1 (MPEG-1), layer III
        return None
    rate_index, sr_index = b[i + 2] >> 4, (b[i + 2] >> 2) & 3
    if rate_index in (0, 15) or sr_index == 3:
        return None
    h = {"offset": i, "crc": (b[i + 1] & 1) == 0, "bitrate": BITRATES_KBPS[rate_index] * 1000,
         "rate": SAMPLE_RATES[sr_index], "padding": (b[i + 2] >> 1) & 1, "mode": b[i + 3] >> 6,
         "mode_extension": (b[i + 3] >> 4) & 3}
    h["channels"] = 1 if h["mode"] == 3 else 2
    h["bytes"] = 144 * h["bitrate"] // h["rate"] + h["padding"]
    h["side_bytes"] = 17 if h["channels"] == 1 else 32
    return h


def frames_with_ancillary(b):
    """Yields (header, ancillary bytes, start of the ancillary bytes in the main-data stream) for
    every frame. A frame's main data starts main_data_begin bytes before the end of the main-data
    stream built so far; its audio occupies the part2_3_length bits of its granules; its ancillary
    bytes run from the next byte boundary to where the next frame's main data begins (for the
    last frame, to the end of the stream)."""
    i = 0
    if b[:3] == b"ID3" and len(b) >= 10:  # ID3v2: 10-byte header + syncsafe size
        i = 10 + (b[6] << 21 | b[7] << 14 | b[8] << 7 | b[9])
    stream = bytearray()  # the main-data stream: every frame's bytes after header, CRC and side info
    pending = None        # (header, start of its ancillary bytes)
    while i + 4 <= len(b):
        h = parse_header(b, i)
        if h is None or i + h["bytes"] > len(b):
            i += 1  # resynchronise byte by byte
            continue
        side_start = i + 4 + (2 if h["crc"] else 0)
        side = Bits(b[side_start:side_start + h["side_bytes"]])
        main_data_begin = side.read(9)
        side.read(5 if h["channels"] == 1 else 3)  # private bits
        side.read(4 * h["channels"])               # scfsi
        audio_bits = 0
        for _gr in range(2):
            for _ch in range(h["channels"]):
                audio_bits += side.read(12)  # part2_3_length
                side.read(59 - 12)
        main_start = len(stream) - main_data_begin
        if pending is not None:
            yield pending[0], bytes(stream[pending[1]:max(main_start, pending[1])]), pending[1]
        stream += b[side_start + h["side_bytes"]:i + h["bytes"]]
        h["main_data_begin"], h["audio_bits"] = main_data_begin, audio_bits
        pending = (h, main_start + (audio_bits + 7) // 8)
        i += h["bytes"]
    if pending is not None:
        yield pending[0], bytes(stream[pending[1]:]), pending[1]


# ---- the packet -----------------------------------------------------------------------------

def crc12(data):
    """CRC-12, generator x^12 + x^11 + x^3 + x^2 + x + 1 (0x80F), register starting at 0xFFF,
    most significant bit first, no reflection, no final inversion."""
    reg = 0xFFF
    for byte in data:
        for k in range(7, -1, -1):
            top = ((reg >> 11) & 1) ^ ((byte >> k) & 1)
            reg = (reg << 1) & 0xFFF
            if top:
                reg ^= 0x80F
    return reg


def locate_packet(anc):
    """(start, length) of the first candidate whose CRC holds, or None."""
    for i in range(len(anc) - 4):  # at least one payload byte after the 4 header bytes
        if anc[i] != 0xCF or (anc[i + 1] & 0xF0) != 0x30:
            continue
        length = ((anc[i + 1] & 0x0F) << 4) | (anc[i + 2] >> 4)
        crc = ((anc[i + 2] & 0x0F) << 8) | anc[i + 3]
        if length < 4 or i + length > len(anc):
            continue
        if crc12(anc[i + 4:i + length]) == crc:
            return i, length
    return None


# ---- the payload ----------------------------------------------------------------------------

class Invalid(Exception):
    pass


GROUPS = {  # alphabet M: (values per group, bits for 1 ... size values)
    3: (5, [2, 4, 5, 7, 8]), 5: (3, [3, 5, 7]), 9: (5, [4, 7, 10, 13, 16]), 11: (2, [4, 7]),
    13: (4, [4, 8, 12, 15]), 17: (5, [5, 9, 13, 17, 21]),
}


def group_shape(m):
    return GROUPS.get(m, (1, [max(1, (m - 1).bit_length())]))


SET_NAMES = ["R", "C", "LFE", "Ls", "Rs"]


class PayloadReader:
    def __init__(self, books, trace=None):
        self.books, self.trace = books, trace
        self.prev_levels = [[4] * 20 for _ in range(5)]  # the previous packet's frame 1, coarse
        self.prev_icc = [7] * 20

    def grouped(self, r, count, m, name):
        size, bits = group_shape(m)
        values = []
        while len(values) < count:
            k = min(size, count - len(values))
            number = r.read(bits[k - 1], f"{name}: group of {k} value(s), base {m}")
            group = []
            for _ in range(k):
                group.append(number % m)
                number //= m
            if number:
                raise Invalid(f"{name}: group value out of range")
            values += reversed(group)
        return values

    def code_word(self, r, book, name):
        words = book["words"]
        w, n = 0, 0
        while n < 15:
            w, n = (w << 1) | r.read(1), n + 1
            if (w, n) in words:
                symbol = words[(w, n)]
                if self.trace is not None:
                    text = "escape" if symbol is None else f"(a, b) = ({symbol // (book['lav'] + 1)}, {symbol % (book['lav'] + 1)})"
                    self.trace.append((r.pos - n, n, format(w, f"0{n}b"), f"{name}: code word", text))
                return symbol
        raise Invalid(f"{name}: no code word")

    def pairs(self, r, count, book, name):
        lav, out, escaped = book["lav"], [], []
        for i in range(count):
            symbol = self.code_word(r, book, f"{name} pair {i}")
            if symbol is None:
                escaped.append(i)
                out.append(None)
                continue
            a, b = divmod(symbol, lav + 1)
            s, t = (2 * a, 2 * b) if a + b <= lav else (2 * (lav - a) + 1, 2 * (lav - b) + 1)
            s_neg = r.read(1, f"{name} pair {i}: sign of s = {s}") if s else 0
            t_neg = r.read(1, f"{name} pair {i}: sign of t = {t}") if t else 0
            if t_neg:
                t = -t
            if s_neg:
                s, t = -s, -t
            out.append(((s + t) // 2, (s - t) // 2))
        if escaped:
            values = self.grouped(r, 2 * len(escaped), 2 * lav + 1, f"{name} escapes")
            for e, i in enumerate(escaped):
                out[i] = (values[2 * e] - lav, values[2 * e + 1] - lav)
        return out

    def book(self, family, dt, pairing, lav_index):
        book = self.books[family][dt][pairing][lav_index]
        if "words" not in book:
            words = {(c[0], c[1]): i for i, c in enumerate(book["entries"]) if c[1] and c != book["escape"]}
            if book["escape"][1]:
                words[book["escape"]] = None
            book["words"] = words
        return book

    def cue_set(self, r, pcm, short, independent, n, levels, offset, family, previous, name):
        """The values of frame 0 and frame 1 of one set."""
        if pcm:
            v = self.grouped(r, 2 * n, levels, f"{name} PCM")
            return v[0::2], v[1::2]
        dt0 = r.read(1, f"{name}: frame 0 time-differential") if (short or not independent) else 0
        dt1 = r.read(1, f"{name}: frame 1 time-differential") if not short else 0
        time_pairs = r.read(1, f"{name}: pairing (1 = time pairs)") if n % 2 == 0 else 1
        lav_index = r.read(2, f"{name}: LAV index")
        lav = 2 * lav_index + 2 if family == 0 else 2 * lav_index + 1
        if self.trace is not None:
            self.trace.append((r.pos, 0, "", f"{name}: LAV", lav))
        if time_pairs:
            p = self.pairs(r, n, self.book(family, 1 if (dt0 or dt1) else 0, 1, lav_index), f"{name} time")
            d0, d1 = [x for x, _ in p], [y for _, y in p]
        else:
            d = []
            for f, dt in enumerate((dt0, dt1)):
                p = self.pairs(r, n // 2, self.book(family, dt, 0, lav_index), f"{name} frame {f} freq")
                d.append([v for pair in p for v in pair])
            d0, d1 = d
        v0 = self.integrate(d0, dt0, offset, previous, levels, name)
        v1 = self.integrate(d1, dt1, offset, v0, levels, name)
        return v0, v1

    @staticmethod
    def integrate(d, dt, offset, previous, levels, name):
        out, value = [], offset
        for b, x in enumerate(d):
            value = previous[b] + x if dt else value + x
            if not 0 <= value < levels:
                raise Invalid(f"{name}: index {value} outside 0 ... {levels - 1}")
            out.append(value)
        return out

    def read(self, payload):
        r = Bits(payload, self.trace)
        p = {}
        if r.read(1, "skip flag"):
            return None
        if not r.read(1, "standard configuration"):
            config = r.read(3, "configuration number")
            profile = r.read(1, "profile flag")
            if (config, profile) != (1, 1):
                raise Invalid("configuration other than the standard one")
        groups = [(1, 0)]  # (type, length bits): the implicit level-difference group
        if r.read(1, "group list follows"):
            count = r.read(3, "additional groups - 1") + 1
            for g in range(count):
                kind = r.read(6, f"group {g + 1} type")
                width = 0
                if g + 1 < count and r.read(1, f"group {g + 1} length present"):
                    width = r.read(4, f"group {g + 1} length width - 1") + 1
                groups.append((kind, width))
        p["active"] = [[r.read(1, f"frame {f} active {c}") for c in ("L", "R", "C", "LFE", "Ls", "Rs")] for f in (0, 1)]
        independent = r.read(1, "levels: independence flag")
        pcm = [r.read(1, f"levels {name}: PCM flag") for name in SET_NAMES]
        short = r.read(1, "levels: short-selector flag") if not all(pcm) else 0
        coarse = [[None] * 5, [None] * 5]
        for q, name in enumerate(SET_NAMES):
            n = 1 if q == 2 else 20
            v0, v1 = self.cue_set(r, pcm[q], short, independent, n, 9, 4, 0, self.prev_levels[q], f"levels {name}")
            coarse[0][q], coarse[1][q] = v0, v1
        p["refined"], p["fine"] = [], []
        for f in (0, 1):
            off_centre = any(c != 4 for q in range(5) for c in coarse[f][q])
            refined = r.read(1, f"frame {f} refinement flag") if off_centre else 0
            fine = []
            for q, name in enumerate(SET_NAMES):
                row = []
                for b, c in enumerate(coarse[f][q]):
                    if not refined:
                        row.append(2 * c)
                    elif c == 4:
                        row.append(8)
                    else:
                        bit = r.read(1, f"frame {f} {name} band {b} refinement bit")
                        row.append(2 * c - bit if c > 4 else 2 * c + bit)
                fine.append(row)
            p["refined"].append(refined)
            p["fine"].append(fine)
        p["coarse"], p["icc"], stopped = coarse, None, False
        for kind, width in groups[1:]:
            if width:
                length = r.read(width, f"group type {kind}: length in bits")
                r.read(length, f"group type {kind}: skipped")
                continue
            if kind != 3 or p["icc"] is not None:
                stopped = True
                break
            icc_independent = r.read(1, "coherence: independence flag")
            icc_pcm = r.read(1, "coherence: PCM flag")
            icc_short = r.read(1, "coherence: short-selector flag") if not icc_pcm else 0
            p["icc"] = self.cue_set(r, icc_pcm, icc_short, icc_independent, 20, 8, 7, 1, self.prev_icc, "coherence")
        if not stopped:
            while r.pos % 8:
                if r.read(1, "padding"):
                    raise Invalid("non-zero padding")
        if r.overrun:
            raise Invalid("payload ends early")
        self.prev_levels = [list(v) for v in coarse[1]]
        if p["icc"] is not None:
            self.prev_icc = list(p["icc"][1])
        p["bits"] = r.pos
        return p


# ---- output -----------------------------------------------------------------------------------

def compact(trace):
    """Runs of like fields on one line: the refinement bits of one set of one frame as one bit
    string, runs of equal code words of one call (with their sign bits) as one entry."""
    out = []
    for pos, n, bits, name, value in trace:
        stem = re.sub(r"(pair|band) \d+", r"\1 #", name)
        last = out[-1] if out else None
        if last and last[5] == stem and "refinement bit" in name:
            last[1] += n
            last[2] += bits
            last[4] = last[2]
            last[6] = name
            continue
        out.append([pos, n, bits, name, value, stem, name])
    merged = []
    for pos, n, bits, name, value, stem, lastName in out:
        if "refinement bit" in name and lastName != name:
            name = name.replace(" refinement bit", "") + "-" + lastName.split("band ")[1].split()[0] + " refinement bits"
        last = merged[-1] if merged else None
        if last and "code word" in name and last[5] == stem and last[2] == bits and last[4] == value:
            last[1] += n
            last[6] += 1
            continue
        merged.append([pos, n, bits, name, value, stem, 1])
    result = []
    for pos, n, bits, name, value, _, count in merged:
        if count > 1:
            name = re.sub(r"pair (\d+)", lambda m: f"pairs {m.group(1)}-{int(m.group(1)) + count - 1}", name)
            bits = f"{count} x {bits}"
        result.append((pos, n, bits, name, value))
    return result


def show_frame(b, books, wanted, brief=False):
    reader = PayloadReader(books)
    for number, (h, anc, _) in enumerate(frames_with_ancillary(b)):
        found = locate_packet(anc)
        if number < wanted:
            if found:  # keep the previous-packet memory as a decoder would
                try:
                    reader.read(anc[found[0] + 4:found[0] + found[1]])
                except Invalid:
                    pass
            continue
        print(f"frame {number} at byte {h['offset']}: {h['bytes']} bytes, {h['bitrate']} bit/s, {h['rate']} Hz, "
              f"mode {h['mode']}, CRC {'yes' if h['crc'] else 'no'}, main_data_begin {h['main_data_begin']}, "
              f"audio bits {h['audio_bits']}")
        print(f"ancillary bytes ({len(anc)}): {anc.hex(' ')}")
        if not found:
            print("no packet")
            return
        start, length = found
        packet = anc[start:start + length]
        print(f"packet at ancillary offset {start}, {length} bytes: {packet.hex(' ')}")
        print(f"  sync 0x{packet[0]:02X}{packet[1] >> 4:X}, length {length}, "
              f"CRC 0x{((packet[2] & 15) << 8) | packet[3]:03X} (computed 0x{crc12(packet[4:]):03X})")
        reader.trace = []
        p = reader.read(packet[4:])
        for pos, n, bits, name, value in (compact(reader.trace) if brief else reader.trace):
            print(f"  {pos:4d} {n:3d} {bits:>20} {name} = {value}")
        print(f"  {p['bits']} payload bits, {length - 4} payload bytes")
        for f in (0, 1):
            print(f"  frame {f}: active {p['active'][f]}, refined {p['refined'][f]}")
            for q, name in enumerate(SET_NAMES):
                print(f"    {name:3s} fine {p['fine'][f][q]}  dB {[3 * (v - 8) for v in p['fine'][f][q]]}")
            if p["icc"] is not None:
                print(f"    ICC index {p['icc'][f]}")
        return
    print(f"no frame {wanted}")


def cues(b, books):
    reader = PayloadReader(books)
    for number, (_, anc, _) in enumerate(frames_with_ancillary(b)):
        p = None
        found = locate_packet(anc)
        if found:
            try:
                p = reader.read(anc[found[0] + 4:found[0] + found[1]])
            except Invalid:
                p = None
        for g in (0, 1):
            active = p["active"][g] if p else [-1] * 6
            fine = [v for row in p["fine"][g] for v in row] if p else [8] * 81
            print(" ".join(str(x) for x in [number, g] + active + fine))


def summary(b, books):
    reader = PayloadReader(books)
    frames = packets = sizes = refined = 0
    rates = set()
    for h, anc, _ in frames_with_ancillary(b):
        frames += 1
        rates.add((h["rate"], h["bitrate"], h["mode"], h["crc"]))
        found = locate_packet(anc)
        if not found:
            continue
        try:
            p = reader.read(anc[found[0] + 4:found[0] + found[1]])
        except Invalid:
            continue
        if p is None:
            continue
        packets += 1
        sizes += found[1]
        refined += p["refined"][0] + p["refined"][1]
    print(f"{frames} frames {sorted(rates)}, {packets} valid packets, "
          f"{sizes / max(packets, 1):.1f} bytes each on average, {refined} refined analysis frames")


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    data = pathlib.Path(argv[1]).read_bytes()
    books = read_codebooks()
    if argv[2] == "--frame" and len(argv) in (4, 5) and argv[4:] in ([], ["--brief"]):
        show_frame(data, books, int(argv[3]), brief=len(argv) == 5)
    elif argv[2] == "--cues":
        cues(data, books)
    elif argv[2] == "--summary":
        summary(data, books)
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
