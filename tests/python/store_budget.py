"""The water balance of a store budget file (budget/watershed_<id>.csv), as the README
states it."""

LEVELS = ("H_snow", "H_thorn", "H_prog", "H_soil", "Gw_h")


def budget_rows(path):
    """The rows of a budget file as {column: value}, the date text under "Date"; a value
    in asterisks (the missing value) reads as 0."""
    lines = path.read_text().splitlines()
    header = [h.strip() for h in lines[0].split(";")]
    rows = []
    for line in lines[1:]:
        fields = [v.strip() for v in line.split(";")]
        row = {h: (0.0 if v.startswith("*") else float(v)) for h, v in zip(header[1:], fields[1:])}
        row["Date"] = fields[0]
        rows.append(row)
    return rows


def sum_of(row, *names):
    """The columns named, each reservoir's column of a per-reservoir name included."""
    return sum(v for k, v in row.items() if k.split(".")[0] in names)


def stored(row):
    return sum_of(row, *LEVELS)


def imbalances(rows, stores, *, overflow_to_groundwater=False, emptying=(), observed=1, pumped=None,
               soil_lost=None):
    """What enters the stores less what leaves them and what they gain, for each row after
    the first against the row before [mm].

    stores: the watershed's number of groundwater stores; emptying: the numbers of those
    whose two half-lives are both 0 or less; pumped(row): the water direct pumping adds
    to the observed store before its unmet part [mm], None without direct pumping;
    soil_lost(before, row): the water that reaches the soil when no soil store runs [mm].
    """
    result = []
    for before, row in zip(rows, rows[1:]):
        pumping = pumped(row) + row["GW_unmet_pump"] if pumped else 0.0
        into = row["Rainfall"] + row["Snow"] + pumping

        recharge = row["Soil_seepage"] + (row["Soil_overflow"] if overflow_to_groundwater else 0.0)
        out = row["AET"] + row["Soil_runoff"] + (0.0 if overflow_to_groundwater else row["Soil_overflow"])
        out += sum_of(row, "Gw_baseflow", "Gw_overflow")
        out += row[f"Gw_drainage.{stores}"] if stores > 0 else recharge
        for k in emptying:
            received = recharge if k == 1 else row[f"Gw_drainage.{k - 1}"]
            if k == observed:
                received += pumping
            out += before[f"Gw_h.{k}"] + received
        if soil_lost:
            out += soil_lost(before, row)

        result.append(into - out - (stored(row) - stored(before)))
    return result
