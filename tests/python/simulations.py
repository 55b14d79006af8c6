"""Simulations of a model file set up from Python and their result files, for the tests
that run them step range by step range."""

from pathlib import Path

import vostrel

RIVER_BUDGET = 5  # field of COutputSettings
BUDGET_FILES = 0


def loaded(path, river_budget=True):
    """The model of `path` with its series, computing the river budget or not."""
    model = vostrel.CModel()
    error = model.from_toml(str(path), True)
    assert (error.getInt(0), error.getString(0)) == (0, "")
    model.getOutputSettings(0).setBool(river_budget, RIVER_BUDGET)
    return model


def created(model):
    simulation, error = model.create_simulation(vostrel.CSimulationSettings(False))
    assert error.getInt(0) == 0
    return simulation


def write(simulation, model, directory):
    """write_outputs into a new directory with the model's settings: (status, message)."""
    Path(directory).mkdir()
    settings = (model.getOptimizationSettings(0), model.getForecastSettings(0), vostrel.COutputSettings(False))
    error = simulation.write_outputs(directory, *settings)
    return error.getInt(0), error.getString(0)


def result_files(out):
    return {str(p.relative_to(out)): p.read_text() for p in sorted(Path(out).rglob("*.csv"))}
