"""The checks every operation makes before its entry point runs: each handle in turn, then
the other arguments, each refusal with the operation's name and what it refused."""

import pytest

from vostrel import (CForecastSettings, CInputCollection, CModel, COptimizationSettings,
                     COutputSettings, CSimulation, CSimulationSettings, CStatesCollection, CTree)


# (operation, call, exception, message): "model" and the like name the handle refused.
CASES = [
    ("CModel.getInputs", lambda: CModel(False).getInputs(), TypeError, "model"),
    ("CModel.setInputs", lambda: CModel(False).setInputs(CInputCollection(False)), TypeError, "model"),
    ("CModel.setInputs", lambda: CModel().setInputs(CInputCollection(False)), TypeError, "input collection"),
    ("CModel.set_default_init_states", lambda: CModel(False).set_default_init_states(), TypeError, "model"),
    # An empty settings handle stands for the model's own: only the model is checked.
    ("CModel.create_simulation", lambda: CModel(False).create_simulation(CSimulationSettings(False)),
     TypeError, "model"),
    ("CModel.run_simulation", lambda: CModel(False).run_simulation(CSimulationSettings(False)),
     TypeError, "model"),
    ("CModel.run_optimization", lambda: CModel(False).run_optimization(COptimizationSettings(False)),
     TypeError, "model"),
    ("CModel.run_forecast", lambda: CModel(False).run_forecast(CForecastSettings(False)), TypeError, "model"),
    ("CModel.to_toml", lambda: CModel(False).to_toml("a\0b", CTree(False)), TypeError, "model"),
    ("CModel.to_toml", lambda: CModel().to_toml("a\0b", CTree(False)), TypeError, "tree"),
    ("CModel.to_toml", lambda: CModel().to_toml("a\0b", CTree()), ValueError, None),
    ("CModel.from_toml", lambda: CModel(False).from_toml("a\0b", True), TypeError, "model"),
    ("CModel.from_toml", lambda: CModel().from_toml("a\0b", True), ValueError, None),
    ("CSimulation.getStates", lambda: CSimulation(False).getStates(-1), TypeError, "simulation"),
    ("CSimulation.setStates", lambda: CSimulation(False).setStates(CStatesCollection(False), -1, False),
     TypeError, "simulation"),
    ("CSimulation.setStates", lambda: CSimulation().setStates(CStatesCollection(False), -1, False),
     TypeError, "states collection"),
    ("CSimulation.run", lambda: CSimulation(False).run(0, -1, False), TypeError, "simulation"),
    ("CSimulation.watertable_simulation", lambda: CSimulation(False).watertable_simulation(0),
     TypeError, "simulation"),
    ("CSimulation.getFlowLocal", lambda: CSimulation(False).getFlowLocal(), TypeError, "simulation"),
    ("CSimulation.getMetrics", lambda: CSimulation(False).getMetrics(-1, 1, 1), TypeError, "simulation"),
    ("CSimulation.to_toml",
     lambda: CSimulation(False).to_toml("a\0b", COptimizationSettings(False), CForecastSettings(False)),
     TypeError, "simulation"),
    ("CSimulation.to_toml",
     lambda: CSimulation().to_toml("a\0b", COptimizationSettings(False), CForecastSettings(False)),
     TypeError, "optimization settings"),
    ("CSimulation.to_toml",
     lambda: CSimulation().to_toml("a\0b", COptimizationSettings(), CForecastSettings(False)),
     TypeError, "forecast settings"),
    ("CSimulation.to_toml", lambda: CSimulation().to_toml("a\0b", COptimizationSettings(), CForecastSettings()),
     ValueError, None),
    ("CSimulation.write_outputs",
     lambda: CSimulation(False).write_outputs("a\0b", COptimizationSettings(False), CForecastSettings(False),
                                              COutputSettings(False)),
     TypeError, "simulation"),
    ("CSimulation.write_outputs",
     lambda: CSimulation().write_outputs("a\0b", COptimizationSettings(False), CForecastSettings(False),
                                         COutputSettings(False)),
     TypeError, "optimization settings"),
    ("CSimulation.write_outputs",
     lambda: CSimulation().write_outputs("a\0b", COptimizationSettings(), CForecastSettings(False),
                                         COutputSettings(False)),
     TypeError, "forecast settings"),
    # An empty output settings handle stands for the simulation's own switches.
    ("CSimulation.write_outputs",
     lambda: CSimulation().write_outputs("a\0b", COptimizationSettings(), CForecastSettings(),
                                         COutputSettings(False)),
     ValueError, None),
    ("CStatesCollection.from_file", lambda: CStatesCollection(False).from_file("a\0b"), TypeError,
     "states collection"),
    ("CStatesCollection.from_file", lambda: CStatesCollection().from_file("a\0b"), ValueError, None),
    ("CStatesCollection.to_file", lambda: CStatesCollection(False).to_file("a\0b", []), TypeError,
     "states collection"),
    ("CStatesCollection.to_file", lambda: CStatesCollection().to_file("a\0b", []), ValueError, None),
    ("CInputCollection.from_files", lambda: CInputCollection(False).from_files(), TypeError,
     "input collection"),
]


@pytest.mark.parametrize("operation, call, exception, refused", CASES,
                         ids=[f"{c[0]}-{c[3] or 'path'}" for c in CASES])
def test_handles_are_checked_in_turn_then_the_path(operation, call, exception, refused, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(exception) as raised:
        call()
    if refused is None:
        assert str(raised.value) == f"{operation}: the path holds a NUL character"
    else:
        assert str(raised.value) == f"{operation}: the {refused} handle holds no record"
    assert list(tmp_path.iterdir()) == []


def test_metrics_refuse_a_negative_row_count_once_the_handle_holds_a_record():
    with pytest.raises(ValueError) as raised:
        CSimulation().getMetrics(-3, 1, 1)
    assert str(raised.value) == "CSimulation.getMetrics: -3 rows asked for; at least 0"
