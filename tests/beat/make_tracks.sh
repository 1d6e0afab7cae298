#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes the test tracks with sox into DIR: for each TRACK.wav (48 kHz, mono)
# a TRACK.beats with the true beat times in seconds, one a line.
#   make_tracks.sh DIR
# Click tracks at 60, 90, 120, 128, 140 and 174 beats a minute; with swing
# (a quieter click two thirds into each beat); with noise 14 dB below the
# clicks; a change from 120 to 140 in the middle; 4 s of silence between
# two stretches at 128; and a drum loop at 120 (kick on every beat, snare on
# 2 and 4, hi-hat on the eighths).
set -eu
dir=$1
rate=48000
cd "$dir"
# Without dither, so that every run makes the same samples.
sox() { command sox -D "$@"; }

# A click of 20 ms at 1.5 kHz, falling off.
sox -n -r $rate -c 1 -b 16 click.wav synth 0.02 sine 1500 fade q 0 0.02 0.018 vol 0.7
sox -n -r $rate -c 1 -b 16 soft.wav synth 0.02 sine 2500 fade q 0 0.02 0.018 vol 0.25

# noise OUT SECONDS VOLUME SEED: white noise, the same at every run (sox's
# own differs from run to run).
noise() {
  awk -v n="$(awk -v s="$2" -v r=$rate 'BEGIN { printf "%d", s * r }')" -v v="$3" -v seed="$4" -v r=$rate 'BEGIN {
    srand(seed); print "; Sample Rate " r; print "; Channels 1"
    for (i = 0; i < n; i++) printf "%.6f %.6f\n", i / r, (2 * rand() - 1) * v }' > "$1.dat"
  sox "$1.dat" -b 16 "$1"
  rm -f "$1.dat"
}

# beats FILE START_S PERIOD_SAMPLES COUNT: appends the beat times.
beats() {
  awk -v s="$2" -v p="$3" -v n="$4" -v r=$rate 'BEGIN { for (i = 0; i < n; i++) printf "%.6f\n", s + i * p / r }' >> "$1"
}

# clicks OUT BPM COUNT [SWING]: a click track; its beats start at 0.
clicks() {
  out=$1 bpm=$2 count=$3
  period=$(awk -v b="$bpm" -v r=$rate 'BEGIN { printf "%d", r * 60 / b + 0.5 }')
  # One beat: the click, padded to the period.
  sox click.wav one.wav pad 0 $((period - 960))s
  if [ "${4:-}" = swing ]; then
    sox soft.wav offbeat.wav pad $((period * 2 / 3))s $((period - period * 2 / 3 - 960))s
    sox -m one.wav offbeat.wav one_swing.wav
    mv one_swing.wav one.wav
  fi
  sox one.wav "$out" repeat $((count - 1))
  rm -f one.wav offbeat.wav
  echo "$period"
}

for bpm in 60 90 120 128 140 174; do
  rm -f click_$bpm.beats
  p=$(clicks click_$bpm.wav $bpm $((bpm / 3)))   # 20 s
  beats click_$bpm.beats 0 "$p" $((bpm / 3))
done

rm -f swing_120.beats
p=$(clicks swing_120.wav 120 40 swing)
beats swing_120.beats 0 "$p" 40

rm -f noise_120.beats
p=$(clicks noise_clean.wav 120 40)
noise noise.wav 20 0.17 1
sox -m noise_clean.wav noise.wav noise_120.wav
beats noise_120.beats 0 "$p" 40
rm -f noise_clean.wav noise.wav

rm -f change_120_140.beats
p1=$(clicks part1.wav 120 24)
p2=$(clicks part2.wav 140 28)
sox part1.wav part2.wav change_120_140.wav
beats change_120_140.beats 0 "$p1" 24
beats change_120_140.beats "$(awk -v n=$((24 * p1)) -v r=$rate 'BEGIN { printf "%.6f", n / r }')" "$p2" 28
rm -f part1.wav part2.wav

rm -f silence_128.beats
p=$(clicks part1.wav 128 20)
sox -n -r $rate -c 1 -b 16 quiet.wav trim 0 4
sox part1.wav quiet.wav part1.wav silence_128.wav
beats silence_128.beats 0 "$p" 20
beats silence_128.beats "$(awk -v n=$((20 * p)) -v r=$rate 'BEGIN { printf "%.6f", n / r + 4 }')" "$p" 20
rm -f part1.wav quiet.wav

# The drum loop: one bar of four beats at 120, eight bars.
sox -n -r $rate -c 1 -b 16 kick.wav synth 0.15 sine 110:45 fade q 0 0.15 0.12 vol 0.9
noise snare_raw.wav 0.12 0.9 2
sox snare_raw.wav snare.wav fade q 0 0.12 0.1 bandpass 1800 1.2 vol 0.6
noise hat_raw.wav 0.03 0.5 3
sox hat_raw.wav hat.wav fade q 0 0.03 0.025 highpass 7000 vol 0.2
p=24000
bar=$((4 * p))
sox kick.wav kick_beat.wav pad 0 $((p - 7200))s
sox kick_beat.wav kicks.wav repeat 3
sox snare.wav s1.wav pad ${p}s $((bar - p - 5760))s
sox snare.wav s2.wav pad $((3 * p))s $((p - 5760))s
sox hat.wav hat8.wav pad 0 $((p / 2 - 1440))s
sox hat8.wav hats.wav repeat 7
sox -m kicks.wav s1.wav s2.wav hats.wav bar.wav
sox bar.wav drums_120.wav repeat 7
rm -f drums_120.beats
beats drums_120.beats 0 $p 32
rm -f snare_raw.wav hat_raw.wav kick.wav snare.wav hat.wav kick_beat.wav kicks.wav s1.wav s2.wav hat8.wav hats.wav bar.wav click.wav soft.wav
