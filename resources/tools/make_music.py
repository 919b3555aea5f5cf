#!/usr/bin/python3
"""Composes the program's background music and writes it as a four-channel "M.K." module.

    make_music.py OUTPUT.mod

Everything in the module is made here: the samples are synthesised sample by sample and the
song is written out note by note from the score below. Only the standard library is used.

The piece: C major, 135 beats a minute, speed 6 (a row is a sixteenth note, a bar is 16 rows,
a pattern is 4 bars, about 7.1 seconds). Orders:

    0 intro A   arpeggios, soft pad and hats; the bass enters in the third bar
    1 intro B   four-on-the-floor kick, the chorus hook on the bell, a snare roll
    2 verse A   the lead's first phrase over Am F C G
    3 verse B   the answer phrase, climbing into the chorus
    4 chorus A  the hook over C G Am F
    5 chorus B  the hook again, higher, settling on F
    6 bridge    a breakdown: bell tune over F G Em E, kick on the bar only
    7 verse A
    8 verse B
    9 chorus A
   10 chorus B' ends on a turnaround whose last row jumps back to order 2

so the first pass lasts about 78 seconds and the loop about 64.

Sample slots 1, 3, 4, 6, 10 and 13 hold the drums and accents: the panel moves on every note
they start. They are kept to about one hit a beat (the kick and snare carry the groove) so that
the panel pulses with the music instead of shaking on every sixteenth. The melodic instruments
sit in the other slots and never mark the beat.
"""

import math
import random
import struct
import sys

PAL_CLOCK = 7093789.2  # Amiga PAL clock; a period p plays PAL_CLOCK / (2 p) samples a second

# Periods for C-1 .. B-3 at finetune 0, the three octaves every module player knows.
PERIODS = [
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
]
NOTE_C2 = 12  # index of C-2 in PERIODS

ROWS = 64
CHANNELS = 4
ROWS_PER_BAR = 16
TEMPO = 135

# The slots that mark the beat, and the melodic ones.
KICK, SNARE, HAT, OPEN_HAT, CLAP, CRASH = 1, 3, 4, 6, 10, 13
BASS, LEAD, ARP, PAD, BELL = 2, 5, 7, 8, 11
BEAT_SLOTS = (KICK, SNARE, HAT, OPEN_HAT, CLAP, CRASH)

rng = random.Random(2718)


def rate_of(note_index):
    """Samples a second when a sample plays at the given note."""
    return PAL_CLOCK / (2 * PERIODS[note_index])


def note_index(name):
    """'C-2', 'F#1' .. as an index into PERIODS."""
    names = {'C-': 0, 'C#': 1, 'D-': 2, 'D#': 3, 'E-': 4, 'F-': 5,
             'F#': 6, 'G-': 7, 'G#': 8, 'A-': 9, 'A#': 10, 'B-': 11}
    return names[name[:2]] + 12 * (int(name[2]) - 1)


# --- sound synthesis -------------------------------------------------------------------------

def noise():
    return rng.uniform(-1.0, 1.0)


def one_pole_lowpass(signal, amount):
    """Smooths a signal; amount 0 keeps it, near 1 smooths hard."""
    out, y = [], 0.0
    for x in signal:
        y += (1.0 - amount) * (x - y)
        out.append(y)
    return out


def highpass(signal, amount):
    """Removes what a one-pole low-pass of the same amount keeps."""
    low = one_pole_lowpass(signal, amount)
    return [x - y for x, y in zip(signal, low)]


def square_partials(freqs, t):
    """A metallic cluster: several square waves at unrelated frequencies, summed."""
    return sum(1.0 if math.sin(2 * math.pi * f * t) >= 0 else -1.0 for f in freqs) / len(freqs)


def normalise(signal, peak=1.0):
    top = max(abs(x) for x in signal) or 1.0
    return [x * peak / top for x in signal]


def make_kick():
    rate = rate_of(note_index('C-3'))
    out, phase = [], 0.0
    for i in range(int(0.30 * rate)):
        t = i / rate
        freq = 46 + 120 * math.exp(-t / 0.028)
        phase += freq / rate
        body = math.sin(2 * math.pi * phase) * math.exp(-t / 0.13)
        click = noise() * math.exp(-t / 0.002) * 0.5
        out.append(math.tanh(1.8 * (body + click)))
    return normalise(out)


def make_snare():
    rate = rate_of(note_index('B-3'))
    n = int(0.24 * rate)
    rattle = highpass([noise() for _ in range(n)], 0.55)
    out, phase = [], 0.0
    for i in range(n):
        t = i / rate
        phase += (175 + 60 * math.exp(-t / 0.01)) / rate
        tone = math.sin(2 * math.pi * phase) * math.exp(-t / 0.045)
        out.append(0.55 * tone + 0.9 * rattle[i] * math.exp(-t / 0.07))
    return normalise(out)


def make_hat(length, decay):
    rate = rate_of(note_index('B-3'))
    n = int(length * rate)
    metal = [square_partials((3120, 4280, 5370, 6910, 8230), i / rate) for i in range(n)]
    hiss = [noise() for _ in range(n)]
    mixed = highpass([0.6 * m + 0.6 * h for m, h in zip(metal, hiss)], 0.35)
    return normalise([x * math.exp(-(i / rate) / decay) for i, x in enumerate(mixed)])


def make_clap():
    rate = rate_of(note_index('B-3'))
    n = int(0.26 * rate)
    band = highpass(one_pole_lowpass([noise() for _ in range(n)], 0.45), 0.92)
    out = []
    for i in range(n):
        t = i / rate
        bursts = sum(math.exp(-(t - s) / 0.005) for s in (0.0, 0.011, 0.022) if t >= s)
        tail = math.exp(-max(0.0, t - 0.022) / 0.07) if t >= 0.022 else 0.0
        out.append(band[i] * (0.7 * bursts + 0.8 * tail))
    return normalise(out)


def make_crash():
    rate = rate_of(note_index('A-3'))
    n = int(1.5 * rate)
    metal = [square_partials((2870, 3640, 4410, 5960, 7130, 8790), i / rate) for i in range(n)]
    hiss = [noise() for _ in range(n)]
    mixed = highpass([0.5 * m + 0.8 * h for m, h in zip(metal, hiss)], 0.5)
    out = []
    for i, x in enumerate(mixed):
        t = i / rate
        out.append(x * (math.exp(-t / 0.45) * min(1.0, t / 0.004)))
    return normalise(out)


def looped(attack, loop):
    """An instrument that plays `attack` once, then repeats `loop` while the note lasts."""
    return {'data': attack + loop, 'loop_start': len(attack), 'loop_length': len(loop)}


def make_bass():
    # 64 samples a cycle: C-2 sounds the C below middle C, C-1 the one below that.
    cycle = 64
    # one cycle of square plus saw
    raw = [0.55 * (1.0 if k / cycle < 0.5 else -1.0) + 0.45 * (1.0 - 2.0 * k / cycle)
           for k in range(cycle)]
    attack_cycles, signal = 16, []
    for c in range(attack_cycles + 1):
        # over the first cycles the filter closes and the level falls, then both hold
        progress = min(1.0, c / attack_cycles)
        smooth = one_pole_lowpass(raw * 3, 0.15 + 0.6 * progress)[2 * cycle:]  # settled by the third pass
        signal.extend((1.0 - 0.45 * progress) * x for x in smooth)
    signal = normalise(signal)
    return looped(signal[:attack_cycles * cycle], signal[attack_cycles * cycle:])


def pulse(x, duty):
    """A pulse wave with no offset, peak 1: a narrow pulse stands tall and the rest sits just
    below the line, so notes start and stop without a thump."""
    high, low = 2.0 * (1.0 - duty), -2.0 * duty
    return (high if (x % 1.0) < duty else low) / max(high, -low)


def make_lead():
    # 32 samples a cycle (C-2 is middle C). A short bright attack, then a loop in which the
    # pulse width sweeps slowly from thin to square and back: the classic chip lead.
    cycle, loop_cycles = 32, 128
    attack = []
    for c in range(8):
        amp = 1.0 - 0.25 * c / 8
        attack.extend(amp * pulse(k / cycle, 0.5) for k in range(cycle))
    loop = []
    for c in range(loop_cycles):
        sweep = 0.5 - 0.5 * math.cos(2 * math.pi * c / loop_cycles)  # 0 .. 1 .. 0
        duty = 0.5 - 0.375 * sweep
        loop.extend(0.75 * pulse((k + 0.5) / cycle, duty) for k in range(cycle))
    return looped(attack, loop)


def make_arp():
    # A quarter-width pulse that decays to a quiet sustain; the arpeggio effect plays chords on it.
    cycle = 32
    attack = []
    for c in range(12):
        amp = 1.0 - 0.6 * c / 12
        attack.extend(amp * pulse(k / cycle, 0.25) for k in range(cycle))
    loop = [0.4 * pulse(k / cycle, 0.25) for k in range(cycle)]
    return looped(attack, loop)


def make_pad():
    # Two triangle-ish waves a few cents apart: the loop holds 64 cycles of one and 65 of the
    # other, so they beat gently and the loop joins without a click. A slow swell at the start.
    length = 2048
    def voice(i):
        a = 2 * abs(2 * ((i / 32) % 1.0) - 1) - 1
        b = 2 * abs(2 * ((i * 65 / length) % 1.0) - 1) - 1
        saw = 1 - 2 * ((i / 32) % 1.0)
        return 0.45 * a + 0.45 * b + 0.1 * saw
    attack = [voice(i) * (i / length) for i in range(length)]
    loop = [voice(length + i) for i in range(length)]
    smooth = one_pole_lowpass(attack + loop + loop, 0.3)
    return looped(smooth[:length], smooth[2 * length:])


def make_bell():
    # 16 samples a cycle (C-2 is the C above middle C); two detuned partials and a bright
    # strike that fades quickly, then a long ring. Not looped.
    cycle, n = 16, 9000
    out = []
    for i in range(n):
        phase = i / cycle
        decay = math.exp(-i / 2600)
        strike = math.exp(-i / 500)
        out.append(decay * (math.sin(2 * math.pi * phase)
                            + 0.35 * strike * math.sin(2 * math.pi * 2.76 * phase)
                            + 0.2 * strike * math.sin(2 * math.pi * 5.4 * phase)))
    return {'data': normalise(out), 'loop_start': 0, 'loop_length': 0}


def one_shot(signal):
    return {'data': signal, 'loop_start': 0, 'loop_length': 0}


# Default volume of each instrument (0..64): the mix.
VOLUMES = {KICK: 64, BASS: 44, SNARE: 52, HAT: 30, LEAD: 54, OPEN_HAT: 30, ARP: 44, PAD: 36,
           CLAP: 48, BELL: 44, CRASH: 34}


def build_samples():
    """The 31 sample slots: (name, sound or None, volume)."""
    sounds = {
        KICK: ('kick', one_shot(make_kick())),
        BASS: ('chip bass', make_bass()),
        SNARE: ('snare', one_shot(make_snare())),
        HAT: ('closed hat', one_shot(make_hat(0.07, 0.018))),
        LEAD: ('pulse lead', make_lead()),
        OPEN_HAT: ('open hat', one_shot(make_hat(0.40, 0.11))),
        ARP: ('arpeggio', make_arp()),
        PAD: ('pad', make_pad()),
        CLAP: ('clap', one_shot(make_clap())),
        BELL: ('bell', make_bell()),
        CRASH: ('crash', one_shot(make_crash())),
    }
    slots = {slot: (name, sound, VOLUMES[slot]) for slot, (name, sound) in sounds.items()}
    # Empty slots carry the credits, as module authors have always done.
    credits = ['', 'KT Picture theme', 'composed, synthesised', 'and written out by',
               'make_music.py', '', 'C major, 135 bpm', 'loops forever']
    samples = []
    for slot in range(1, 32):
        if slot in slots:
            samples.append(slots[slot])
        else:
            free = [s for s in range(1, 32) if s not in slots]
            text = credits[free.index(slot)] if free.index(slot) < len(credits) else ''
            samples.append((text, None, 0))
    return samples


# --- the score -------------------------------------------------------------------------------

MIDI_OF_C2 = {LEAD: 60, ARP: 60, PAD: 60, BASS: 48, BELL: 72}  # pitch heard at C-2


def midi(name):
    """'C4', 'F#5', 'Bb3' as a MIDI note number (C4 = 60)."""
    steps = {'C': 0, 'D': 2, 'E': 4, 'F': 5, 'G': 7, 'A': 9, 'B': 11}
    value = steps[name[0]]
    rest = name[1:]
    if rest.startswith('#'):
        value, rest = value + 1, rest[1:]
    elif rest.startswith('b'):
        value, rest = value - 1, rest[1:]
    return value + 12 * (int(rest) + 1)


def mod_note(instrument, midi_note):
    index = midi_note - MIDI_OF_C2[instrument] + NOTE_C2
    if not 0 <= index < len(PERIODS):
        raise ValueError(f'note {midi_note} out of range for instrument {instrument}')
    return index


class Pattern:
    def __init__(self):
        # each cell: [note index or None, sample, effect, parameter]
        self.cells = [[[None, 0, 0, 0] for _ in range(CHANNELS)] for _ in range(ROWS)]

    def note(self, row, channel, sample, index, effect=0, param=0):
        cell = self.cells[row][channel]
        cell[0], cell[1] = index, sample
        if effect or param:
            cell[2], cell[3] = effect, param

    def effect(self, row, channel, effect, param):
        cell = self.cells[row][channel]
        cell[2], cell[3] = effect, param

    def pack(self):
        out = bytearray()
        for row in self.cells:
            for index, sample, effect, param in row:
                period = PERIODS[index] if index is not None else 0
                out += bytes([(sample & 0xF0) | (period >> 8), period & 0xFF,
                              ((sample & 0x0F) << 4) | effect, param])
        return bytes(out)


EFFECT_ARPEGGIO = 0x0
EFFECT_VIBRATO = 0x4
EFFECT_PANNING = 0x8
EFFECT_JUMP = 0xB
EFFECT_VOLUME = 0xC
EFFECT_SPEED = 0xF  # below 0x20 ticks a row, from 0x20 up beats a minute

DRUMS = {'K': KICK, 'S': SNARE, 'H': HAT, 'O': OPEN_HAT, 'C': CLAP, 'X': CRASH}
DRUM_NOTE = {KICK: 'C-3', SNARE: 'B-3', HAT: 'B-3', OPEN_HAT: 'B-3', CLAP: 'B-3', CRASH: 'A-3'}


def drums(pattern, channel, bars, first_bar=0):
    """Drum bars, 16 tokens each: K S H O C X, lower case for a softer hit, '.' for none."""
    for b, bar in enumerate(bars):
        tokens = bar.split()
        assert len(tokens) == ROWS_PER_BAR, bar
        for r, token in enumerate(tokens):
            if token == '.':
                continue
            sample = DRUMS[token.upper()]
            row = (first_bar + b) * ROWS_PER_BAR + r
            if token.islower():
                pattern.note(row, channel, sample, note_index(DRUM_NOTE[sample]),
                             EFFECT_VOLUME, VOLUMES[sample] // 2)
            else:
                pattern.note(row, channel, sample, note_index(DRUM_NOTE[sample]))


def melody(pattern, channel, instrument, bars, first_bar=0, vibrato=True):
    """Melody bars, 16 tokens each: a note ('E5', 'F#4'), '.' to hold, '^' to stop the note.

    Held notes get a gentle vibrato from their fourth row on, as a player would add it."""
    rows = []
    for bar in bars:
        tokens = bar.split()
        assert len(tokens) == ROWS_PER_BAR, bar
        rows.extend(tokens)
    start = first_bar * ROWS_PER_BAR
    held, held_note = 0, None
    for r, token in enumerate(rows):
        row = start + r
        if token == '.':
            held += 1
            if vibrato and held >= 3 and held_note is not None:
                depth = 2 if PERIODS[held_note] > 300 else 1
                pattern.effect(row, channel, EFFECT_VIBRATO, 0x40 | depth)
            continue
        if token == '^':
            pattern.effect(row, channel, EFFECT_VOLUME, 0)
            held, held_note = 0, None
            continue
        index = mod_note(instrument, midi(token))
        pattern.note(row, channel, instrument, index)
        held, held_note = 0, index

CHORDS = {  # root and the arpeggio effect's two steps above it
    'C': ('C4', 0x47), 'G': ('G3', 0x47), 'Am': ('A3', 0x37), 'F': ('F3', 0x47),
    'Em': ('E3', 0x37), 'E': ('E3', 0x47), 'Dm': ('D4', 0x37),
}


def arpeggio(pattern, channel, chords, rhythm, first_bar=0, wait=0):
    """One chord a bar (or two, 'F/G' switches at the half bar), played as a fast arpeggio,
    restruck where `rhythm` (16 characters) has an 'x'; the arpeggio runs on every row
    while the arpeggio instrument sounds. The first `wait` rows stay free (for a crash to
    ring)."""
    sounding = False
    for b, chord in enumerate(chords):
        halves = chord.split('/')
        for r in range(ROWS_PER_BAR):
            if b == 0 and r < wait:
                continue
            name = halves[0] if (len(halves) == 1 or r < 8) else halves[1]
            root, steps = CHORDS[name]
            row = (first_bar + b) * ROWS_PER_BAR + r
            if pattern.cells[row][channel][1]:
                sounding = False  # something else (a crash) took the channel
                continue
            if rhythm[r] == 'x' or (len(halves) == 2 and r == 8):
                pattern.note(row, channel, ARP, mod_note(ARP, midi(root)), EFFECT_ARPEGGIO, steps)
                sounding = True
            elif sounding:
                pattern.effect(row, channel, EFFECT_ARPEGGIO, steps)


BASS_ROOTS = {'C': 'C2', 'G': 'G2', 'Am': 'A2', 'F': 'F2', 'Em': 'E2', 'E': 'E2', 'Dm': 'D2'}


def bassline(pattern, channel, chords, style, first_bar=0):
    """Bass from the chords. Styles: 'bounce' (root and octave in eighths), 'drive' (eighths
    with a walk up at the bar's end), 'whole', 'half'."""
    for b, chord in enumerate(chords):
        halves = chord.split('/')
        bar = []
        for r in range(ROWS_PER_BAR):
            name = halves[0] if (len(halves) == 1 or r < 8) else halves[1]
            root = midi(BASS_ROOTS[name])
            if style == 'bounce':
                bar.append(None if r % 2 else (root + 12 if r % 4 == 2 else root))
            elif style == 'drive':
                steps = {0: 0, 2: 0, 4: 12, 6: 0, 8: 0, 10: 12, 12: 7, 14: 12}
                bar.append(root + steps[r] if r in steps else None)
            elif style == 'whole':
                bar.append(root if r == 0 else None)
            elif style == 'half':
                bar.append(root if r in (0, 8) else None)
        for r, value in enumerate(bar):
            if value is not None:
                row = (first_bar + b) * ROWS_PER_BAR + r
                pattern.note(row, channel, BASS, mod_note(BASS, value))


# Channels: 0 drums, 1 bass, 2 lead (pad and bell in the intro and bridge), 3 arpeggio.
DR, BA, LD, AR = 0, 1, 2, 3

VERSE_CHORDS = ['Am', 'F', 'C', 'G']
CHORUS_CHORDS = ['C', 'G', 'Am', 'F']

VERSE_A_LEAD = [
    'A4 . . . A4 . C5 . . . B4 . A4 . . .',
    'A4 . . . G4 . F4 . . . A4 . C5 . . .',
    'G4 . . . E4 . G4 . C5 . . . . . ^ .',
    'B4 . . . A4 . G4 . D5 . . . . . ^ .',
]
VERSE_B_LEAD = [
    'A4 . . . A4 . C5 . . . E5 . D5 . C5 .',
    'C5 . . . A4 . . . F5 . . . E5 . C5 .',
    'E5 . . . D5 . C5 . G4 . . . C5 . . .',
    'D5 . . . . . . . B4 . C5 . D5 . . .',
]
CHORUS_A_LEAD = [
    'E5 . E5 . G5 . . . E5 . D5 . C5 . . .',
    'D5 . D5 . G5 . . . B4 . . . D5 . . .',
    'C5 . C5 . E5 . . . A5 . . . G5 . E5 .',
    'F5 . . . E5 . D5 . C5 . . . D5 . . .',
]
CHORUS_B_LEAD = [
    'E5 . E5 . G5 . . . A5 . . . B5 . G5 .',
    'B5 . . . A5 . G5 . D5 . . . G5 . . .',
    'A5 . G5 . E5 . . . C5 . D5 . E5 . . .',
    'F5 . . . E5 . . . C5 . . . . . . .',
]
CHORUS_B_END_LEAD = CHORUS_B_LEAD[:3] + [
    'F5 . . . E5 . D5 . D5 . . . B4 . ^ .',
]
BRIDGE_BELL = [
    'A5 . . . C6 . . . A5 . . . G5 . . .',
    'B5 . . . D6 . . . B5 . . . A5 . . .',
    'G5 . . . B5 . . . E6 . . . D6 . . .',
    'G#5 . . . B5 . . . E5 . . . G#5 . B5 .',
]
INTRO_BELL = [  # the chorus hook, announced
    'E5 . E5 . G5 . . . E5 . D5 . C5 . . .',
    'D5 . D5 . G5 . . . B4 . . . D5 . . .',
    'C5 . C5 . E5 . . . A5 . . . G5 . E5 .',
    'F5 . . . . . . . G5 . . . . . . .',
]

VERSE_DRUMS = [
    'K . . . S . . . K . K . S . . .',
    'K . . . S . . . K . K . S . . .',
    'K . . . S . . . K . K . S . . .',
    'K . . . S . . . K . K . S . . s',
]
CHORUS_DRUMS = [
    'K . . . S . . . K . K . S . O .',
    'K . . . S . . . K . K . C . O .',
    'K . . . S . . . K . K . S . O .',
    'K . . . S . . . K . K . C . s S',
]


def intro_a():
    p = Pattern()
    drums(p, DR, ['H . . . h . . . H . . . h . . .'] * 4)
    melody(p, LD, PAD, ['C4 . . . . . . . . . . . . . . .', 'B3 . . . . . . . . . . . . . . .',
                        'C4 . . . . . . . . . . . . . . .', 'A3 . . . . . . . . . . . . . . .'],
           vibrato=False)
    arpeggio(p, AR, CHORUS_CHORDS, 'x.......x.......')
    bassline(p, BA, CHORUS_CHORDS[2:], 'whole', first_bar=2)
    # Tempo (speed 6 is every player's default) and a gentler stereo picture than the hard
    # left and right of four-channel modules: drums and bass in the middle, the lead a little
    # to the left, the arpeggio a little to the right. They hold for the whole song.
    p.effect(0, BA, EFFECT_SPEED, TEMPO)
    p.effect(1, BA, EFFECT_PANNING, 0x80)
    p.effect(0, DR, EFFECT_PANNING, 0x80)
    p.effect(0, LD, EFFECT_PANNING, 0x60)
    p.effect(0, AR, EFFECT_PANNING, 0xA0)
    return p


def intro_b():
    p = Pattern()
    drums(p, DR, ['K . . . K . . . K . . . K . . .'] * 3
          + ['S . s . S . s . S s S s S S S S'])
    bassline(p, BA, CHORUS_CHORDS[:3], 'bounce')
    bassline(p, BA, ['F/G'], 'half', first_bar=3)
    melody(p, LD, BELL, INTRO_BELL, vibrato=False)
    arpeggio(p, AR, CHORUS_CHORDS[:3] + ['F/G'], 'x...x...x...x...')
    return p


def verse(lead, last_fill):
    p = Pattern()
    drums(p, DR, VERSE_DRUMS[:3] + [last_fill])
    bassline(p, BA, VERSE_CHORDS, 'bounce')
    melody(p, LD, LEAD, lead)
    p.note(0, AR, CRASH, note_index(DRUM_NOTE[CRASH]))
    arpeggio(p, AR, VERSE_CHORDS, 'x.x...x.x.x...x.', wait=6)
    return p


def chorus(lead, last_chord, ending):
    p = Pattern()
    drums(p, DR, CHORUS_DRUMS[:3] + [ending])
    bassline(p, BA, CHORUS_CHORDS[:3] + [last_chord], 'drive')
    melody(p, LD, LEAD, lead)
    p.note(0, AR, CRASH, note_index(DRUM_NOTE[CRASH]))
    arpeggio(p, AR, CHORUS_CHORDS[:3] + [last_chord], 'x.xx.x.xx.x.x.x.', wait=6)
    return p


def bridge():
    p = Pattern()
    drums(p, DR, ['K . . . h . . . h . . . h . . .'] * 3
          + ['K . . . h . . . S . s . S s S S'])
    bassline(p, BA, ['F', 'G', 'Em', 'E'], 'half')
    melody(p, LD, BELL, BRIDGE_BELL, vibrato=False)
    arpeggio(p, AR, ['F', 'G', 'Em', 'E'], 'x.....x.....x...')
    return p


def build_song():
    patterns = [
        intro_a(),                                                     # 0
        intro_b(),                                                     # 1
        verse(VERSE_A_LEAD, VERSE_DRUMS[3]),                           # 2
        verse(VERSE_B_LEAD, 'K . . . S . . . K . S . S s S S'),        # 3
        chorus(CHORUS_A_LEAD, 'F', CHORUS_DRUMS[3]),                   # 4
        chorus(CHORUS_B_LEAD, 'F', 'K . . . S . . . K . . . C . . .'),  # 5
        bridge(),                                                      # 6
        chorus(CHORUS_B_END_LEAD, 'F/G', 'K . . . S . . . K . S . S S S S'),  # 7
    ]
    orders = [0, 1, 2, 3, 4, 5, 6, 2, 3, 4, 7]
    # The last row of the last pattern goes back to the first verse: the intro plays once.
    patterns[7].effect(ROWS - 1, BA, EFFECT_JUMP, 2)
    return patterns, orders


# --- the file --------------------------------------------------------------------------------

def to_signed_bytes(signal):
    return bytes((max(-128, min(127, round(x * 127)))) & 0xFF for x in signal)


def write_module(path):
    samples = build_samples()
    patterns, orders = build_song()

    out = bytearray()
    out += b'kt picture theme'.ljust(20, b'\0')                      # song title
    bodies = []
    for name, sound, volume in samples:
        body = b''
        loop_start, loop_length = 0, 1                               # in words; 1 = no loop
        if sound is not None:
            body = to_signed_bytes(sound['data'])
            if len(body) % 2:
                body += b'\0'
            if sound['loop_length']:
                loop_start = sound['loop_start'] // 2
                loop_length = sound['loop_length'] // 2
            # The first two bytes of a one-shot sample are where players park a finished
            # note on some machines; keep them silent.
            if not sound['loop_length']:
                body = b'\0\0' + body
        assert len(body) < 131072
        bodies.append(body)
        assert len(name) <= 22, name
        out += name.encode('ascii').ljust(22, b'\0')                 # sample name
        out += struct.pack('>H', len(body) // 2)                     # length in words
        out += bytes([0])                                            # finetune
        out += bytes([volume])                                       # volume 0..64
        out += struct.pack('>H', loop_start)                         # loop start in words
        out += struct.pack('>H', loop_length)                        # loop length in words
    out += bytes([len(orders)])                                      # song length
    out += bytes([127])                                              # restart byte (unused)
    out += bytes(orders).ljust(128, b'\0')                           # order table
    out += b'M.K.'                                                   # four channels
    assert len(out) == 1084
    for pattern in patterns:
        out += pattern.pack()
    for body in bodies:
        out += body
    with open(path, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    if len(sys.argv) != 2:
        sys.exit('usage: make_music.py OUTPUT.mod')
    write_module(sys.argv[1])
