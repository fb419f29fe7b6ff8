"""The mark of the tests of what is not built yet: the dataset, which the
backend makes from the plan of the output that the "-CF" writer renders,
and the fields' reads through the converter's steps. Strict, so that each
test fails as soon as what it checks works, and its mark must go."""

import pytest

needs_dataset = pytest.mark.xfail(
    strict=True, raises=(AttributeError, NotImplementedError),
    reason="the dataset waits for the plan of the output (src/plan) and the reads of fields left in the input")

# Inputs with spectral fields (and -pl): the converter's transforms read
# their fields from scratch files, which the backend does not write.
def _needs_field_steps():
    from kry2nc import KryndError

    return pytest.mark.xfail(strict=True, raises=KryndError,
                             reason="spectral fields, winds and -pl wait for their steps on fields left in the input")


needs_field_steps = _needs_field_steps()
SPECTRAL_CASES = {"sample", "spectral_winds", "spectral_quadratic_grid", "pl", "monthly"}
