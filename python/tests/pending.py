"""The marks of the tests of what is not built yet. Strict, so that each
test fails as soon as what it checks works, and its mark must go."""

import pytest


# The pressure-level interpolation reads its fields from scratch files,
# which the backend does not write.
def _needs_field_steps():
    from kry2nc import KryndError

    return pytest.mark.xfail(strict=True, raises=KryndError,
                             reason="-pl waits for its step on fields left in the input")


needs_field_steps = _needs_field_steps()
PENDING_CASES = {"pl"}

