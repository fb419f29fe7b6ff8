"""What a conversion's endings and messages become in Python."""


class KryndError(RuntimeError):
    """The converter ended the run: the message is its own, in the lines it
    would have printed (``lines``), and ``status`` the exit status the
    converter would have ended with (1: stopped after an error message,
    2: aborted)."""

    def __init__(self, lines, status):
        self.lines = list(lines)
        self.status = status
        super().__init__("\n".join(line.strip() for line in self.lines if line.strip())
                         or f"the conversion ended with status {status}")


class KryndDamageWarning(UserWarning):
    """The input is damaged (it ends inside a field, or a record's length
    markers disagree): the dataset holds the fields before the damage, as
    the converter's status 3 does, and the message names the byte offset of
    the damaged field and the last complete one."""
