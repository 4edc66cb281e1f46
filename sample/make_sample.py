#!/usr/bin/env python3
"""Write the bundled synthetic three-component recording.

Produces KTZ-N00.txt, KTZ-N90.txt and KTZ-UP.txt in the folder this script
lives in, or in the folder given as the first argument.  The records are laid
out the way cdmg2csv reads them:

  records  1-7    header text
  record   8      title record (shown on the console by the program)
  records  9-46   header: text, integer block (16I5), real block (8F10.3),
                  and the line that announces the samples
  records 47-421  3000 samples, eight per record, '%10.3f', cm/s/s
  record   422    end-of-channel trailer

The accelerogram is invented: white noise from a seeded generator drives a few
damped oscillators between 1 and 10 Hz, and the sum is shaped by an envelope
that rises over 2 s, holds strong shaking for 8 s and then decays.  It is NOT
real data.  Only the standard library is used and the output is the same on
every run.
"""

import math
import os
import random
import sys

NT = 3000  # samples per component
DT = 0.02  # sampling interval, s
PER_RECORD = 8
FIELD = "%10.3f"

# Per component: file name, channel number, orientation text, seed, target
# peak (cm/s/s), and the oscillators (frequency in Hz, damping ratio, weight).
COMPONENTS = [
    {
        "name": "KTZ-N00.txt",
        "chan": 1,
        "orient": "   0 DEG",
        "seed": 1301,
        "peak": 287.5,
        "modes": [(1.6, 0.12, 0.8), (3.1, 0.10, 1.0), (5.4, 0.08, 0.6), (8.7, 0.10, 0.3)],
    },
    {
        "name": "KTZ-N90.txt",
        "chan": 2,
        "orient": "  90 DEG",
        "seed": 2602,
        "peak": 231.8,
        "modes": [(1.2, 0.15, 0.9), (2.6, 0.10, 1.0), (4.7, 0.08, 0.5), (7.9, 0.12, 0.3)],
    },
    {
        "name": "KTZ-UP.txt",
        "chan": 3,
        "orient": " UP",
        "seed": 3903,
        "peak": 164.3,
        "modes": [(3.8, 0.10, 0.5), (6.2, 0.08, 1.0), (9.4, 0.10, 0.7)],
    },
]

STATION = "SAMPLE STATION"
EVENT = "SYNTHETIC EVENT"
RECORD_ID = "00000-S0000-00000.00"


def gaussian(rng):
    """One standard normal value by Box-Muller, from rng.random() only."""
    u1 = 1.0 - rng.random()  # in (0, 1]
    u2 = rng.random()
    return math.sqrt(-2.0 * math.log(u1)) * math.cos(2.0 * math.pi * u2)


def envelope(t):
    """Rise over 0-2 s, hold to 10 s, decay with a 7 s time constant."""
    if t < 2.0:
        s = t / 2.0
        return s * s * (3.0 - 2.0 * s)
    if t <= 10.0:
        return 1.0
    return math.exp(-(t - 10.0) / 7.0)


def oscillator(drive, freq, zeta):
    """Velocity response of a damped oscillator to the drive.

    Central differences; the velocity passes a band around the oscillator's
    frequency and nothing at 0 Hz, so the sum has no drift or offset.
    """
    w = 2.0 * math.pi * freq
    a = 1.0 / (DT * DT) + zeta * w / DT
    b = 2.0 / (DT * DT) - w * w
    c = 1.0 / (DT * DT) - zeta * w / DT
    y_prev, y = 0.0, 0.0
    out = []
    for f in drive:
        y_next = (f + b * y - c * y_prev) / a
        out.append((y_next - y_prev) / (2.0 * DT))
        y_prev, y = y, y_next
    return out


def synthesize(comp):
    """3000 samples in cm/s/s, rounded to three decimals."""
    rng = random.Random(comp["seed"])
    drive = [gaussian(rng) for _ in range(NT)]
    total = [0.0] * NT
    for freq, zeta, weight in comp["modes"]:
        resp = oscillator(drive, freq, zeta)
        rms = math.sqrt(sum(v * v for v in resp) / NT)
        for i, v in enumerate(resp):
            total[i] += weight * v / rms
    shaped = [v * envelope(i * DT) for i, v in enumerate(total)]
    scale = comp["peak"] / max(abs(v) for v in shaped)
    # A faint instrument noise floor keeps the quiet start and tail from
    # collapsing to 0.000.
    floor = random.Random(comp["seed"] + 7)
    values = []
    for v in shaped:
        v = round(v * scale + 0.15 * gaussian(floor), 3)
        if v == 0.0:
            v = 0.0  # never write "-0.000"
        values.append(v)
    return values


def peak_of(values):
    """Index and value of the largest absolute sample."""
    i = max(range(len(values)), key=lambda k: abs(values[k]))
    return i, values[i]


def int_block(vals):
    """Integer header block: 16 fields of width 5 per record."""
    return ["".join("%5d" % v for v in vals[k : k + 16]) for k in range(0, len(vals), 16)]


def real_block(vals):
    """Real header block: 8 fields of width 10, 3 decimals, per record."""
    return ["".join("%10.3f" % v for v in vals[k : k + 8]) for k in range(0, len(vals), 8)]


def header(comp, values):
    """Records 1-46 of one component file."""
    chan = "CHAN %2d:%s" % (comp["chan"], comp["orient"])
    ipk, vpk = peak_of(values)
    tpk = ipk * DT
    rms = math.sqrt(sum(v * v for v in values) / NT)
    g = 980.665
    length = NT * DT

    recs = [
        "SYNTHETIC ACCELEROGRAM - NOT REAL DATA   %s   %s" % (RECORD_ID, chan),
        "GENERATED SAMPLE FOR CDMG2CSV TESTS         MADE BY: sample/make_sample.py",
        "%s (INVENTED, NO SUCH EARTHQUAKE)" % EVENT,
        "JAN 1, 2000 00:00 UTC                   (ORIGIN: NONE - SYNTHETIC)",
        "%s               TRIGGER TIME: NONE - SYNTHETIC" % RECORD_ID,
        "STATION NO. 00000   00.000N, 000.000W     NO INSTRUMENT",
        STATION,
        # record 8: the title record
        "%s, %s   %s" % (STATION, EVENT, chan),
        # records 9-25: descriptive text
        "%s     JAN 1, 2000 00:00 UTC" % EVENT,
        "SOURCE: FILTERED SEEDED NOISE (SEED %d) UNDER A RISE-HOLD-DECAY ENVELOPE" % comp["seed"],
        "INSTR PERIOD =  NONE,  DAMPING =  NONE,  SENSITIVITY =  NONE.",
        "                        RECORD LENGTH = %6.3f SEC." % length,
        "                                     MAX  = %6.3f G, AT %7.3f SEC." % (abs(vpk) / g, tpk),
        "RMS ACCEL OF RECORD  = %5.3f G." % (rms / g),
        "NO FILTERING, NO INSTRUMENT CORRECTION, NO BASELINE CORRECTION APPLIED",
        "  %d POINTS OF SYNTHETIC ACCEL DATA" % NT,
        "AT EQUALLY-SPACED INTERVALS OF    %.3f  SEC." % DT,
        "PEAK ACCELERATION = %9.3f    CM/SEC/SEC  AT %8.3f   SEC." % (vpk, tpk),
        "PEAK   VELOCITY   =   NOT COMPUTED",
        "PEAK DISPLACEMENT =   NOT COMPUTED",
        "SYNTHETIC ACCELEROGRAM - NOT REAL DATA",
        "%s     JAN 1, 2000 00:00 UTC" % EVENT,
        "",
        "%s      %s   %s" % (RECORD_ID, STATION, chan),
        "",
    ]

    # records 26-32: 100 integer header values
    ints = [0] * 100
    ints[0:5] = [3, 1, comp["chan"], 3, comp["chan"]]
    ints[26:30] = [2000, 1, 0, 0]
    ints[34:38] = [NT, 4, 10, 10]
    ints[47] = NT
    ints[49] = NT
    recs += int_block(ints)

    # records 33-45: 100 real header values
    reals = [0.0] * 100
    reals[0:8] = [0.0, 0.0, length, rms / g, 0.0, 0.0, abs(vpk) / g, tpk]
    reals[51:56] = [g / 10.0, DT, length, 0.0, 0.0]
    reals[58:64] = [length, DT, 0.0, 0.0, 0.0, 0.0]
    reals[64:66] = [tpk, vpk]
    recs += real_block(reals)

    # record 46: announces the samples
    recs.append(
        " %d POINTS OF ACCEL DATA EQUALLY SPACED AT  %.3f SEC.  (UNITS: CM/SEC/SEC)"
        % (NT, DT)
    )
    return recs


def write_component(folder, comp):
    values = synthesize(comp)
    recs = header(comp, values)
    assert len(recs) == 46, len(recs)
    assert len(recs[7]) <= 80, recs[7]
    for k in range(0, NT, PER_RECORD):
        fields = [FIELD % v for v in values[k : k + PER_RECORD]]
        assert all(len(f) == 10 for f in fields), fields
        recs.append("".join(fields))
    recs.append("/&  ----------  END OF DATA FOR CHANNEL %2d  ----------" % comp["chan"])
    assert all(len(r) <= 80 for r in recs)
    path = os.path.join(folder, comp["name"])
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(recs) + "\n")
    return path, values


def main(argv):
    folder = argv[1] if len(argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(folder, exist_ok=True)
    for comp in COMPONENTS:
        path, values = write_component(folder, comp)
        print("%s: min %.3f max %.3f" % (path, min(values), max(values)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
