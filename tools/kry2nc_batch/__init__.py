"""kry2nc-batch: converts a whole model run of Krynd files with kry2nc.

Resumable (a journal of one state file per input under OUTDIR/.kry2nc-batch),
in parallel on one machine (-j N) or as a Slurm job array (--slurm). Every
conversion runs in a fresh hidden directory beside its output; the output is
renamed to its final name only after kry2nc ended with status 0.

The modules, each using only those listed after it:
  cli          the command line and the run's course (main)
  slurm        the Slurm job array: submission, its plan, an array task
  local        conversions at once on this machine (the local batch and
               every array task)
  status       the summary of a batch and whether its batch is still alive
  progress     the status line and the lines of finished conversions
  console      the terminal: the status line drawn in place, report lines,
               and the tool's log records as "kry2nc-batch: ..." lines
  plan         the plan of work: inputs, their output names, which of them
               still need converting (the freshness rule)
  journal      the state file of each input
  converter    kry2nc itself: where it is, its command line, its estimate
               of the room a conversion needs, the last word of its log
  slurm_queue  questions to the Slurm controller (squeue, scontrol)
  processes    processes of this host: alive or gone, dying with the batch
  jsonfile     JSON files replaced at once
  errors       the usage error

Only the Python 3 standard library is used, so that the tool runs wherever
kry2nc does, a cluster's login and compute nodes included.
"""
