"""Model files with texts replaced, for the tests that vary the example: each text must
be there, and only its first occurrence changes."""


def replaced(text, replacements):
    for old, new in replacements:
        assert old in text, old
        text = text.replace(old, new, 1)
    return text


def edited_copy(directory, model, replacements, name="edited.toml"):
    """A copy of a model file of the directory, with texts replaced, written beside it."""
    (directory / name).write_text(replaced((directory / model).read_text(), replacements))
    return name
