#!/usr/bin/env python3
"""Does learning from moves teach Bayes? A generated corpus is delivered into a real Dovecot
Maildir, the built program judges it through spamd, and an IMAP client (imaplib) then moves what
was judged wrongly: the spam judged ham into Junk, the ham judged spam (a bulk-word rule of the
bench makes them false positives) into a folder of their own. Afterwards a new message close to
the learned spam is scanned again: before, Bayes gave it no BAYES_ rule; now it should. Prints the
lessons per second, Bayes' counts and the probe's BAYES_ rules before and after.

Usage: bench/learning_bench.py [--build DIR] [--count N]   (as root; N spam and N ham, default 250:
Bayes votes only once it has learned 200 of each)
Needs dovecot-imapd, spamd, spamc and sa-learn.
"""
import argparse
import grp
import imaplib
import os
import pwd
import random
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
USER_PREFS = os.path.join(ROOT, "packaging", "user_prefs.txt")
SPAM_WORDS = "cheap pills pharmacy discount casino bonus winner prize claim offer viagra replica watches loan " \
             "credit approved guaranteed unsubscribe limited exclusive deal investment crypto profit".split()
HAM_WORDS = "meeting minutes project schedule backup quota review agenda budget report release server " \
            "deployment ticket invoice contract holiday team lunch migration monitoring kernel".split()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def message(kind, n, rng):
    words = SPAM_WORDS if kind == "spam" else HAM_WORDS
    body = " ".join(rng.choice(words) for _ in range(80))
    # The ham carry the bench's bulk word, so that the scan takes them for spam.
    if kind == "ham":
        body += "\nnorvanebulkword\n"
    sender = "offers@deals.example" if kind == "spam" else "colleague@corp.example"
    return (f"From: {sender}\nTo: ann@corp.example\nSubject: {kind} {n} {rng.choice(words)}\n"
            f"Message-ID: <{kind}-{n}-{rng.random()}@bench.example>\nDate: Sun, 3 Jan 2027 10:00:00 +0000\n\n"
            f"{body}\n").encode()


def wait(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            sys.exit(f"timed out waiting for {what}")
        time.sleep(0.2)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--count", type=int, default=250)
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("run as root: Dovecot's mail user and spamd's need it")
    work = tempfile.mkdtemp(prefix="norvane-learning-bench-")
    os.chmod(work, 0o755)
    nobody, nogroup = pwd.getpwnam("nobody").pw_uid, grp.getgrnam("nogroup").gr_gid
    mail, bayes = os.path.join(work, "mail"), os.path.join(work, "bayes")
    for d in (mail, bayes):
        os.mkdir(d)
        os.chown(d, nobody, nogroup)
    conf = os.path.join(work, "dovecot.conf")
    with open(conf, "w") as f:
        f.write(f"base_dir = {work}/run\nlog_path = {work}/dovecot.log\nprotocols =\nssl = no\n"
                "mail_location = maildir:~/Maildir\npassdb {\n  driver = static\n  args = nopassword=y\n}\n"
                f"userdb {{\n  driver = static\n  args = uid=nobody gid=nogroup home={mail}/%u\n}}\n")
    subprocess.run(["dovecot", "-c", conf], check=True)
    port = free_port()
    spamd_pid = os.path.join(work, "spamd.pid")
    subprocess.run(["spamd", f"--listen=127.0.0.1:{port}", "--nouser-config", "--local", "--syslog=stderr",
                    "--max-children=4", "--min-children=4", f"--pidfile={spamd_pid}", f"--helper-home-dir={work}",
                    "--username=nobody", "--allow-tell", f"--cf=bayes_path {bayes}/bayes",
                    "--cf=bayes_auto_learn 0", "--cf=body NORVANE_BENCH_BULK /norvanebulkword/",
                    "--cf=score NORVANE_BENCH_BULK 8", "-d"],
                   stderr=open(os.path.join(work, "spamd.log"), "w"), check=True)
    spamc = ["spamc", "-d", "127.0.0.1", "-p", str(port)]
    wait(lambda: subprocess.run(spamc + ["-K"], capture_output=True).returncode == 0, 120, "spamd")
    norvane = None
    try:
        doveadm = ["doveadm", "-c", conf]
        for box in ("Junk", "Work"):
            subprocess.run(doveadm + ["mailbox", "create", "-u", "ann", box], check=True)
        maildir = os.path.join(mail, "ann", "Maildir")
        home = os.path.join(work, "home")
        os.mkdir(home)
        log = os.path.join(home, "norvane.log")
        with open(os.path.join(home, "norvane.ini"), "w") as f:
            f.write(f"[settings]\nDirToMonitor={maildir}\nStoreLayout=maildir\nMonitorSubDirs=1\nSpamAction=1\n"
                    f"LearnFromMoves=1\nMaxMessageSize=1024\nLogFile={log}\n"
                    f"[spamassassin]\nUserPrefs={USER_PREFS}\nSpamdHosts=127.0.0.1:{port}\nParallelScans=2\n")
        env = dict(os.environ, NORVANE_HOME=home)
        norvane = subprocess.Popen([os.path.join(args.build, "norvane"), "--console"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(2)

        rng = random.Random(29)
        probe = message("spam", 10 ** 6, rng).replace(b"norvanebulkword", b"")

        def bayes_rules():
            report = subprocess.run(spamc + ["-R"], input=probe, capture_output=True).stdout.decode(errors="replace")
            return sorted(set(re.findall(r"BAYES_\d+", report))) or ["none"]

        before = bayes_rules()
        lda = ["/usr/lib/dovecot/dovecot-lda", "-c", conf, "-d", "ann", "-f", "bench@example.org"]
        for n in range(args.count):
            for kind in ("spam", "ham"):
                subprocess.run(lda, input=message(kind, n, rng), check=True)

        def lines(text):
            try:
                return open(log, encoding="utf-8", errors="replace").read().count(text)
            except OSError:
                return 0

        wait(lambda: lines("message") >= 2 * args.count, 1800, "the scans")
        imap = imaplib.IMAP4_stream(" ".join(doveadm + ["exec", "imap", "-u", "ann"]))
        imap.select("INBOX")
        # Only what the scan judged wrongly is moved: the missed spam into Junk, the false positives out.
        wrong = {}
        for kind, flagged in (("spam", "NOT HEADER X-Spam-Flag YES"), ("ham", "HEADER X-Spam-Flag YES")):
            _, found = imap.uid("SEARCH", None, f'SUBJECT "{kind} " {flagged}')
            wrong[kind] = found[0].split()
        started = time.monotonic()
        for kind, box in (("spam", "Junk"), ("ham", "Work")):
            if wrong[kind]:
                imap.uid("MOVE", b",".join(wrong[kind]), box)
        imap.logout()
        total = len(wrong["spam"]) + len(wrong["ham"])
        wait(lambda: lines("Learned as") >= total, 1800, "the lessons")
        took = time.monotonic() - started
        magic = subprocess.run(["sa-learn", "--dump", "magic", f"--dbpath={bayes}/bayes"], capture_output=True,
                               text=True).stdout
        counts = {name: re.search(rf"(\d+)\s+\d+\s+non-token data: {name}\n", magic) for name in ("nspam", "nham", "ntokens")}
        after = bayes_rules()
        print(f"messages: {args.count} spam and {args.count} ham; judged wrongly and moved: {len(wrong['spam'])} spam "
              f"into Junk, {len(wrong['ham'])} ham (the bench's bulk word) into Work")
        print(f"lessons:  {lines('Learned as spam')} as spam, {lines('Learned as ham')} as ham, "
              f"{total / took:.1f} lessons/s after the client's MOVE")
        print("Bayes:    " + ", ".join(f"{k} {m.group(1) if m else '?'}" for k, m in counts.items()))
        print(f"probe:    before {' '.join(before)}, after {' '.join(after)}")
    finally:
        if norvane:
            norvane.send_signal(signal.SIGTERM)
            norvane.wait(60)
        subprocess.run(["doveadm", "-c", conf, "stop"])
        try:
            os.kill(int(open(spamd_pid).read()), signal.SIGTERM)
        except (OSError, ValueError):
            pass


if __name__ == "__main__":
    main()
