"""Runs a model from Python: loads the model file, runs the simulation, and prints the
scores of every watershed and the first days of the simulated beside the observed river
flows.

Run from the repository root (the example's model file names its series from there):

    python examples/run_from_python.py [MODEL_FILE] [DAYS]
"""

import sys

import vostrel

SCORES = ["NSE", "KGE", "KGE_2012", "NSE_sqrt", "KGE_sqrt", "KGE_2012_sqrt",
          "NSE_log", "KGE_log", "KGE_2012_log", "Ratio", "NSE_wt"]
MISSING = 1e20  # a score without any observation
OBSERVED = 4  # the river observations among the input series
RIVERFLOW = 0  # the river flow among the outputs


def checked(error):
    """Stops with the message of a failed operation."""
    if error.getInt(0) != 0:
        sys.exit(error.getString(0))


def step_of(dates, date):
    """The step (from 1) of a date among the output dates."""
    return [d.getDatetime() for d in dates].index(date) + 1


def main(path="examples/au_saumon/model.toml", days=10):
    model = vostrel.CModel()
    checked(model.from_toml(path, True))
    # A settings handle without a record: the model's own settings.
    simulation, error = model.run_simulation(vostrel.CSimulationSettings(False))
    checked(error)

    # The simulated period, after the spin-up.
    outputs = simulation.getOutputs()
    dates = outputs.getDates()
    settings = simulation.getSimulationSettings(0)
    first = step_of(dates, settings.getDatetime(0))
    last = step_of(dates, settings.getDatetime(1))

    watersheds = simulation.getTree(0).getVectorWatershed(0)
    names = [w.getString(0) for w in watersheds]
    scores = simulation.getMetrics(len(watersheds), first, last)
    print(f"Scores over steps {first} to {last}")
    print(f"{'watershed':<16}" + "".join(f"{s:>14}" for s in SCORES))
    for name, row in zip(names, scores):
        cells = ["-" if v == MISSING else f"{v:.3f}" for v in row]
        print(f"{name:<16}" + "".join(f"{c:>14}" for c in cells))

    simulated = outputs.getVariable(RIVERFLOW).getData()
    observations = simulation.getInputs().getInput(OBSERVED)
    observed = observations.getData()
    no_value = observations.getFloat(0)
    print()
    print(f"River flow [m3/s], first {days} days")
    print(f"{'date':<12}" + "".join(f"{n + ' sim':>18}{n + ' obs':>18}" for n in names))
    for t in range(first - 1, min(first - 1 + days, last)):
        d = dates[t].getDatetime()
        line = f"{d['year']:04d}-{d['month']:02d}-{d['day']:02d}  "
        for w in range(len(names)):
            obs = observed[t, w] if t < observed.shape[0] and w < observed.shape[1] else no_value
            line += f"{simulated[t, w]:>18.3f}" + (f"{'-':>18}" if obs == no_value else f"{obs:>18.3f}")
        print(line)


if __name__ == "__main__":
    main(*sys.argv[1:2], *[int(a) for a in sys.argv[2:3]])
