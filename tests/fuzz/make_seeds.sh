#!/bin/sh
# Makes the seed corpus of every fuzz target under OUT/<target>/: discs
# made by genisoimage and chdman as a user's are, and small files of the
# other formats. Usage: make_seeds.sh SEED_WRITER OUT
set -eu
writer="$1"
out="$2"
work="$out/.work"
mkdir -p "$work"
for t in cue_sheet iso_image chd_image overlay_manifest cache_name module_exports \
         data_shard memory_card device_snapshot command_line psxgen_elf regional_catalog texture_tracking \
         savestate_container pfx_preset game_toml user_settings game_options bios_profile game_toml_edit \
         option_values keybinds_ini hotkey_map input_ini disc_cfg psx_exe bios_identify mod_manifest mod_snapshot mod_state \
         mod_catalog deflate mod_archive hd_pack pfx_preset_file debug_request \
         texture_pack_yaml xlate_tables native_catalog resident_pack \
         moderation_ini launcher_window handoff_record toolchain_release ini_edit binding_stores \
         image_readers rom_patch netplay_settings mod_media debug_commands \
         game_option_values; do
    mkdir -p "$out/$t"
done

# A small PlayStation-style file system.
mkdir -p "$work/root/DATA"
printf 'BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n' > "$work/root/SYSTEM.CNF"
printf 'PS-X EXE' > "$work/root/SLUS_000.01"
printf 'level data' > "$work/root/DATA/LEVEL.DAT"
genisoimage -quiet -V "QV FUZZ" -o "$out/iso_image/plain.iso" "$work/root"

# The same disc raw, with an audio track, as cue/bin and as CHD.
"$writer" raw "$out/iso_image/plain.iso" "$work/disc.bin"
"$writer" audio 30 "$work/audio.bin"
cat > "$work/disc.cue" <<CUE
FILE "disc.bin" BINARY
  TRACK 01 MODE2/2352
    INDEX 01 00:00:00
FILE "audio.bin" BINARY
  TRACK 02 AUDIO
    INDEX 00 00:00:00
    INDEX 01 00:00:10
CUE
chdman createcd -f -i "$work/disc.cue" -o "$out/chd_image/raw.chd" > /dev/null 2>&1
cat > "$work/cooked.cue" <<CUE
FILE "cooked.iso" BINARY
  TRACK 01 MODE1/2048
    INDEX 01 00:00:00
CUE
cp "$out/iso_image/plain.iso" "$work/cooked.iso"
chdman createcd -f -i "$work/cooked.cue" -o "$out/chd_image/cooked.chd" > /dev/null 2>&1
cp "$out/chd_image/raw.chd" "$out/chd_image/cooked.chd" "$out/iso_image/" 2>/dev/null || true

# Cue sheets naming the track files the cue target provides.
cat > "$out/cue_sheet/two_files.cue" <<CUE
FILE "a.bin" BINARY
  TRACK 01 MODE2/2352
    INDEX 01 00:00:00
FILE "b.iso" BINARY
  TRACK 02 MODE1/2048
    PREGAP 00:02:00
    INDEX 01 00:00:00
CUE
cat > "$out/cue_sheet/one_file.cue" <<CUE
REM GENRE Game
FILE "a.bin" BINARY
  TRACK 01 MODE2/2352
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    INDEX 00 00:00:03
    INDEX 01 00:00:05
    POSTGAP 00:00:02
CUE
printf 'FILE "missing.wav" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n' > "$out/cue_sheet/wave.cue"

# Overlay manifests and cache names.
printf '# quorvalen overlay provenance hosted-v1\nS 80000000\nP 1122334455667788\nF 80010000 DEADBEEF\nR 80010000 40\nR 80010080 20\n' \
    > "$out/overlay_manifest/hosted.ranges"
printf 'F 80010000 1\nR 80010000 4\nF A0020000 2\nR A0020000 8\n' > "$out/overlay_manifest/two.ranges"
printf '80010000_DEADBEEF.so' > "$out/cache_name/plain"
printf 'cache/overlays/a0000000/80010000_DEADBEEF_00000001.so' > "$out/cache_name/pair"
printf '/x/kseg1/80010000_deadbeef.so' > "$out/cache_name/lower"

# Post-effect presets: a small glow that parses, and one that fails at its end.
printf 'pfx 1\npass bright\n  shader builtin:bloom_bright\n  input u_tex source_down\n  input u_mask mask\n  scale 0.25\n  uniform u_thr 0.55\npass out\n  shader builtin:blur\n  input u_tex previous\n  blend screen\n  uniform u_dir 1 0\n' > "$out/pfx_preset/bloomish"
printf 'pfx 1 # two passes\r\npass a\nshader builtin:fxaa\nblend screen\npass b\nshader builtin:blur\n' > "$out/pfx_preset/middle_blend"

# A native module: a small shared library with exported routines.
printf 'int qv_routine_a(void) { return 1; }\nint qv_routine_b = 2;\n' > "$work/mod.c"
cc=$(command -v cc || command -v clang-14 || command -v gcc)
"$cc" -shared -fPIC -o "$work/mod.so" "$work/mod.c"
strip "$work/mod.so" 2>/dev/null || true
cp "$work/mod.so" "$out/module_exports/mod.so"

# A MIPS object for psxgen's ELF reader.
printf 'int f(int a) { return a * 3; }\nint g;\n' > "$work/prog.c"
if command -v mipsel-linux-gnu-gcc > /dev/null 2>&1; then
    mipsel-linux-gnu-gcc -march=r3000 -mabi=32 -EL -msoft-float -mno-abicalls -fno-pic -G0 -O1 -c \
        -o "$out/psxgen_elf/prog.o" "$work/prog.c"
elif command -v clang-14 > /dev/null 2>&1; then
    clang-14 --target=mipsel-linux-gnu -march=mips1 -O1 -c -o "$out/psxgen_elf/prog.o" "$work/prog.c"
fi

"$writer" card "$out/memory_card/formatted.mcd"
"$writer" card-trailer "$out/memory_card/trailer.mcd"
"$writer" shard "$out/data_shard/one.dss"
"$writer" snapshots "$out/device_snapshot"
"$writer" container "$out/savestate_container"

# Regional catalogs beside the executable the target names "tovalin".
sum=0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef
printf 'disc_selection_locked = true\n[[profile]]\nid = "SLUS-00001"\nsha256 = "%s"\nsize = 1024\nbackend = "tovalin"\n[[profile]]\nid = "SLES-00002"\nsha256 = "%s"\nsize = 2048\nbackend = "eu/../eu/backend"\n' \
    "$sum" "$sum" > "$out/regional_catalog/two.toml"
printf '[[profile]]\nid = "SLUS-00001"\nsha256 = "%s"\nsize = 1\nbackend = "../escape"\n' "$sum" \
    > "$out/regional_catalog/escape.toml"

# Command lines, arguments separated by NUL bytes.
printf 'bios.bin\0--net-slot\0001\0--net-delay\0003\0--netplay' > "$out/command_line/netplay"
printf -- '--headless\0--no-launcher\0--net-session-id\00099\0--game-mode\0bios.bin\0extra' > "$out/command_line/headless"
printf -- '--launcher\0--net-bind\0127.0.0.1:7000\0--net-peer\0host:1\0--net-input-player' > "$out/command_line/peer"

rm -rf "$work"

# "HDT1" tracking blobs: the empty one, and one upload cut into two pieces.
printf 'HDT1\001\000\000\000\001\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000' \
    > "$out/texture_tracking/empty"
printf 'HDT1\001\000\000\000\003\000\000\000\000\000\000\000\001\000\000\000\000\000\000\000\002\000\000\000\000\000\000\000\170\126\064\022\020\000\010\000\002\000\000\000\100\000\000\000\020\000\004\000\000\000\000\000\100\000\004\000\020\000\004\000\000\000\004\000' \
    > "$out/texture_tracking/two_pieces"

# Configuration files as a user writes them.
printf '[game]\nname = "Demo"\nserial = "SLUS-00001"\ndiscs = ["a.cue", "b.cue"]\n\n[video]\nrenderer = "software"\ninternal_resolution = "2x"\naspect_ratio = "16:9"\n\n[controller]\nmultitap = true\n\n[audio]\nvolume = 80\n' \
    > "$out/game_toml/plain.toml"
printf 'controller.multitap = true\n[launcher]\nskip = false\n[[recompiler.patch]]\naddress = 0x80010000\nvalue = 0b1010\n' \
    > "$out/game_toml/dotted.toml"
printf '# Tovalin user settings\n\n[video]\nrenderer = "opengl"\nvsync = "adaptive"\nfast_forward_speed = 2.25\n\n[controller]\np1_deadzone = 5000\np3_mode = "digital"\ndeadzone = 100\n\n[netplay]\nplayer_name = "a \\" b"\n\n[bios]\npath = "bios/scph.bin"\n' \
    > "$out/user_settings/plain.toml"
printf '[[option]]\nname = "speed"\naddr = 0x800F0000\nsize = 2\nmin = 0\nmax = 9\n[[option]]\nname = "hard"\naddr = 0x800F0010\n' \
    > "$out/game_options/two.toml"
printf '[bios]\nmodel = "SCPH1001"\nsize = 524288\ncrc32 = 0x37157331\nregion = "NTSC-U"\n[[patch]]\naddress = 0x1FC06F0C\nvalue = 0x24010001\n' \
    > "$out/bios_profile/profile.toml"
printf '\001[game]\nname = "x"\n\n[controller]\nmultitap_analog = false\nnote = """\n[controller]\n"""\n' > "$out/game_toml_edit/strings"
printf '\005controller = { multitap = true }\n' > "$out/game_toml_edit/inline"
printf '\000"controller".multitap_analog = true\n[video]\n' > "$out/game_toml_edit/dotted"
printf '2x\0001080p\00016:9\000analog\000digital\000software\000vrr\0001.5\0000x10000\000on\000off\000 2.0x\000' > "$out/option_values/words"
printf '[Player1]\nUp=82\nDown=81\nCross=27\n[Player2]\nUp=26\n[KeyMap]\nFullscreen=Alt+Return\nTurbo=Tab\n' > "$out/keybinds_ini/two.ini"
printf '[KeyMap]\nFullscreen = Alt+Return, F11\nRewind = Ctrl+Shift+R\nVolumeUp = KP_PLUS\nOpenLauncher = Escape\n' > "$out/hotkey_map/keys.ini"
printf '[controller]\nenabled = yes\ndeadzone = 4000\n[map]\ncross = pad:a, key:x\nup = axis:-1\n' > "$out/input_ini/plain.ini"
printf 'disc.bin\n\000disc.bin\000SLUS-00001' > "$out/disc_cfg/bin"
printf 'missing.cue\n\000\000' > "$out/disc_cfg/missing"
"$writer" exe "$out/psx_exe/small.exe"
"$writer" exe "$out/bios_identify/small.bin"
printf 'format_version = 11\nid = "demo"\nversion = "1.0.0"\nname = "Demo"\n[[target]]\ngame_id = "SLUS-00001"\n[[feature]]\nid = "f"\nname = "F"\n[[option]]\nfeature = "f"\nid = "o"\nlabel = "O"\ntype = "bool"\ndefault = true\n' \
    > "$out/mod_manifest/feature.toml"
printf 'format_version = 1\nid = "legacy"\nversion = "0.1.0"\nname = "Old"\n[[target]]\ngame_id = "SLUS-00001"\n' > "$out/mod_manifest/legacy.toml"
printf 'version = 1\n[packages.demo]\nenabled = true\nversion = "1.0.0"\n[packages.demo.features.f]\nenabled = true\n[packages.demo.features.f.options]\no = false\n' \
    > "$out/mod_state/state.toml"
printf 'format_version = 11\nid = "a"\nversion = "1.0.0"\nname = "A"\n[[target]]\ngame_id = "SLUS-00001"\n\000format_version = 11\nid = "b"\nversion = "2.0.0"\nname = "B"\n[[target]]\ngame_id = "SLUS-00001"\n[[requirement]]\nid = "a"\nversion = ">=1.0.0"\n\000version = 1\n[packages.a]\nenabled = true\n[packages.b]\nenabled = true\n' \
    > "$out/mod_catalog/two.bin"
"$writer" deflate "$out/deflate"
"$writer" modzip "$out/mod_archive"
"$writer" png "$out/hd_pack/rgba.png"
printf 'pfx 1\npass a\n  shader a.glsl\n  input u_tex source\npass b\n  shader b.glsl\n  input u_tex previous\n\000void main() { gl_FragColor = vec4(1.0); }\n\000#version 130\nvoid main() {}\n' \
    > "$out/pfx_preset_file/two_files"

# Debug server request lines: objects with escapes and nesting, a bare word.
printf '{"cmd":"read_ram","id":7,"addr":"0x80010000","len":16}' > "$out/debug_request/object.txt"
printf '{"id":1,"cmd":"screenshot_file","path":"caps/a\\"b\\u00e9.png","arg":{"cmd":"x"},"l":[1,"]"]}' > "$out/debug_request/nested.txt"
printf 'gpu_state\r' > "$out/debug_request/bare.txt"

# A config.yaml pack's settings and aliases, then a replacement image.
{ printf 'MaxVRAMWriteSplits: 2\nDumpTexturePages: yes\nReplacementScaleLinearFilter: true\nAliases:\n  texture-0000000000000001-00000000: texture-0000000000000002-00000000\n\000'
  cat "$out/hd_pack/rgba.png"; } > "$out/texture_pack_yaml/settings"

# Translation tables: Shift-JIS entries with every kind of item, and a
# native-text catalog.
printf '[[entry]]\nsrc_hex = "82cd82a2"\nen = "Yes"\nfr = "Oui"\nterm = "ffff"\n[[entry]]\nsrc_hex = "8381836a8385815b"\nen = "Menu"\nram_addr = 0x80100000\n[[glyph_label]]\naddr = 0x80110000\nwidth = 8\nsrc_hex = "82a0"\nen = "OK"\n[[vram_patch]]\nx = 4\ny = 4\nw = 2\nh = 1\nsrc_hex = "01000200"\nen_hex = "03000400"\n[[msg_sep]]\naddr = 0x80120000\n' \
    > "$out/xlate_tables/all.toml"
printf '{"schema":1,"language":"fr","entries":[{"id":"menu.yes","original":"\\u306f\\u3044","translation":"Oui non","source_sha256":"%s"}]}' \
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" > "$out/native_catalog/one.json"

# Mod snapshot blobs: two provider records, and a guard's record after them.
printf 'MSNP\001\000\000\000\002\000\000\000\000\000\000\000\001\000\000\000\002\000\000\000\003\000\000\000paabc\001\000\000\000\002\000\000\000\003\000\000\000pbxyz' \
    > "$out/mod_snapshot/two.msnp"
printf 'MSNP\001\000\000\000\003\000\000\000\000\000\000\000\001\000\000\000\002\000\000\000\001\000\000\000paa\001\000\000\000\002\000\000\000\000\000\000\000pb\002\000\000\000\002\000\000\000\001\000\000\000pgg' \
    > "$out/mod_snapshot/guard.msnp"
# Resident pack cache files: with derived records and shared blobs, and
# with no derived records.
"$writer" resident "$out/resident_pack"

# The launcher's own files: a hand-edited moderation list, the window size,
# a hand-off record, the toolchain's release settings with a server reply
# and a ZIP, config.ini's hotkeys, the binding files and the netplay
# network settings.
printf '# mine\n[ignored]\n; weekend\na1 = Spam\n[friends]\nf = x\n[blocked]\nb1 = Grief # note\n' > "$out/moderation_ini/hand.ini"
printf 'logical_width=1280\nlogical_height=720\n' > "$out/launcher_window/plain.ini"
printf 'y{"session":7,"slot":1,"peer":"h:1"}' > "$out/handoff_record/accept.json"
printf '{"version":"1.2.0","repository":"o/r","asset":"tc.zip","sha256":"%s"}\000{"tag_name":"v1.3.0"}\000' \
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" > "$out/toolchain_release/json"
{ printf '{"version":"1.2.0"}\000{}\000'; cat "$out/mod_archive/plain.zip"; } > "$out/toolchain_release/zip"
printf 'Rewind\000[KeyMap]\nTurbo = Tab\nRewind = F8\n[A]\n[KeyMap]\nRewind = Ctrl+F2\n' > "$out/ini_edit/two.ini"
printf '[player1]\ncross = X, mouse left\nl1 = Q\n[player2]\nup = W\n\000[mapping]\ncross = a, x\n[gamepads]\nabc = Pad\n[mapping.abc]\ndeadzone = 20\nsquare = leftx-\n' \
    > "$out/binding_stores/both"
printf 'lobby_url=https://lobby.example/\npreferred_ip=10.0.0.2\npreferred_port=7000\n' > "$out/netplay_settings/plain"
"$writer" images "$out/image_readers"
cp "$out/hd_pack/rgba.png" "$out/image_readers/"
"$writer" exe "$out/rom_patch/exe"
printf 'PATCH\000\000\005\000\003abcEOF\000source bytes of a rom' > "$out/rom_patch/ips"
printf '\000' | cat - "$out/iso_image/plain.iso" > "$out/mod_media/disc"
# Request lines of the real command table: a read, a dump named by the
# client and a trace switch.
printf '{"cmd":"read_ram","id":1,"addr":"0x80010000","len":64}' > "$out/debug_commands/read.txt"
printf '{"cmd":"screenshot_file","id":2,"path":"a/../b.png"}' > "$out/debug_commands/file.txt"
printf '{"cmd":"gpu_state","id":3}' > "$out/debug_commands/state.txt"
printf '{"cmd":"event_ring_tail","id":4,"n":99999999}' > "$out/debug_commands/tail.txt"
printf '# Persistent game options\nformat_version=1\nspeed=7\nhard=-2\nlang=9\nf=0x10\n' > "$out/game_option_values/plain.txt"
