"""The README's Python examples, run as they stand on the sample, against the command line."""

from pathlib import Path

from conftest import SAMPLE, plan_cli

README = Path(__file__).resolve().parents[2] / "README.md"


def python_blocks(text, section):
    inside = text.split(f"\n## {section}\n", 1)[1].split("\n## ", 1)[0]
    return [block.split("\n", 1)[1] for block in inside.split("```")[1::2]
            if block.startswith("python\n")]


def test_the_readmes_examples_write_the_command_lines_stream_and_set(tmp_path, monkeypatch,
                                                                    morvel_cli):
    blocks = python_blocks(README.read_text(), "Python")
    assert blocks
    monkeypatch.chdir(tmp_path)
    (tmp_path / "song.wav").write_bytes(SAMPLE.read_bytes())
    for block in blocks:
        exec(compile(block, str(README), "exec"), {})
    run = morvel_cli(["--rate", "33144", "--quality", "--amplitude", "auto", "song.wav",
                      "out.dmc"], {"song.wav": SAMPLE.read_bytes()})
    assert (tmp_path / "song.dmc").read_bytes() == run.stream
    (tmp_path / "slow.wav").write_bytes(SAMPLE.read_bytes())
    (tmp_path / "set.txt").write_text("song.wav\nslow.wav max=8\n")
    status, _, _, files = plan_cli(tmp_path, ["--region", "pal", "--level", "-8", "--list",
                                              "set.txt"])
    assert status == 0
    assert {path.name: path.read_bytes() for path in (tmp_path / "set").iterdir()} == files
