#!/bin/sh
# Remakes the small video clips the unit tests read (needs Debian's ffmpeg;
# the tests themselves do not). Each clip shows one solid colour per frame,
# in this order: red, green, blue, yellow, white, black (64x48, 24 frames/s).
set -e
out="$(cd "$(dirname "$0")/.." && pwd)/tests/fixtures/video"
mkdir -p "$out"
# Frame N's colour, as an RGB expression per channel.
r="if(eq(N,0)+eq(N,3)+eq(N,4),255,0)"
g="if(eq(N,1)+eq(N,3)+eq(N,4),255,0)"
b="if(eq(N,2)+eq(N,4),255,0)"
inputs="-f lavfi -i nullsrc=s=64x48:r=24"
concat="[0:v]geq=r='$r':g='$g':b='$b',format=yuv420p"
common="-hide_banner -loglevel error -y -bitexact"

# VP8 in WebM, video only.
ffmpeg $common $inputs -filter_complex "$concat[v]" -map "[v]" -frames:v 6 -c:v libvpx -b:v 200k -crf 4 \
    -auto-alt-ref 0 -g 30 "$out/colours.webm"
# The same picture beside its alpha channel as luma: opaque left half,
# transparent right half (128x48 frames for a 64x48 picture).
ffmpeg $common $inputs -f lavfi -i "color=c=white:s=32x48:r=24:d=0.25" -f lavfi -i "color=c=black:s=32x48:r=24:d=0.25" \
    -filter_complex "$concat[pic];[1:v][2:v]hstack,format=yuv420p[alpha];[pic][alpha]hstack,format=yuv420p" \
    -frames:v 6 -c:v libvpx -b:v 200k -crf 4 -auto-alt-ref 0 -g 30 "$out/colours-alpha.webm"
# VP8 with a Vorbis sound track in the same file.
ffmpeg $common $inputs -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=0.25" \
    -filter_complex "$concat[v]" -map "[v]" -map 1:a -frames:v 6 -c:v libvpx -b:v 200k -crf 4 -auto-alt-ref 0 -g 30 \
    -c:a libvorbis -ac 1 -q:a 0 -shortest "$out/colours-sound.webm"
# Theora in Ogg, video only and with a Vorbis sound track.
ffmpeg $common $inputs -filter_complex "$concat[v]" -map "[v]" -frames:v 6 -c:v libtheora -q:v 8 -g 30 "$out/colours.ogv"
ffmpeg $common $inputs -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=0.25" \
    -filter_complex "$concat[v]" -map "[v]" -map 1:a -frames:v 6 -c:v libtheora -q:v 8 -g 30 \
    -c:a libvorbis -ac 1 -q:a 0 "$out/colours-sound.ogv"
ls -l "$out"
